/*
 * Tokenises page contents byte by byte as the pipeline delivers them, keeping only a short word
 * and three image bytes. Take runs a mode machine: Between dispatches on a token's first byte, and
 * the other modes swallow bytes until their end. Each finished word goes to EndWord, which tracks
 * the q/Q depth and notes ID. finish closes a word still open at the end, so a final Q still
 * counts.
 */
#include "GraphicsStateScan.h"

namespace {

bool IsWhite(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDelimiter(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// Longer words are no operator that counts here.
constexpr std::size_t kWordKept = 3;

} // namespace

GraphicsStateScan::GraphicsStateScan(std::size_t limit) : Pipeline("graphics state scan", nullptr), m_limit(limit) {}

void GraphicsStateScan::write(unsigned char const* data, std::size_t length)
{
    // The limit is checked before any byte of the piece is read: at limit 100 with 90 read, a
    // 20-byte piece throws and m_read stays 90.
    if (m_read + length > m_limit)
        throw ScanOverrun{};
    m_read += length;
    for (std::size_t i = 0; i < length; ++i)
        Take(data[i]);
}

void GraphicsStateScan::finish()
{
    if (m_mode == Mode::Word)
        EndWord();
    m_mode = Mode::Between;
}

void GraphicsStateScan::EndWord()
{
    if (m_word == "q") {
        ++m_depth;
    } else if (m_word == "Q") {
        // Depth may go negative and keeps counting; one restore below zero marks the contents for
        // good.
        if (--m_depth < 0)
            m_undoesOurs = true;
    } else if (m_word == "ID") {
        m_imageStarts = true;
    }
    m_word.clear();
}

void GraphicsStateScan::Take(unsigned char c)
{
    switch (m_mode) {
    case Mode::Comment:
        if (c == '\n' || c == '\r')
            m_mode = Mode::Between;
        return;
    case Mode::Literal:
        if (m_escaped)
            m_escaped = false;
        else if (c == '\\')
            m_escaped = true;
        else if (c == '(')
            ++m_literalDepth;
        else if (c == ')' && --m_literalDepth == 0)
            m_mode = Mode::Between;
        return;
    case Mode::Hex:
        if (c == '>')
            m_mode = Mode::Between;
        return;
    case Mode::ImageData:
        // The data ends at "EI" that stands between white space and white space or a delimiter.
        if ((IsWhite(c) || IsDelimiter(c)) && m_recent[1] == 'E' && m_recent[2] == 'I' && IsWhite(m_recent[0]))
            m_mode = Mode::Between;
        m_recent[0] = m_recent[1];
        m_recent[1] = m_recent[2];
        m_recent[2] = c;
        // The byte that ended the image may start a token, such as a delimiter, so Between handles
        // it again.
        if (m_mode == Mode::Between && !IsWhite(c))
            Take(c);
        return;
    case Mode::Word:
    case Mode::Name:
        if (!IsWhite(c) && !IsDelimiter(c)) {
            if (m_mode == Mode::Word && m_word.size() <= kWordKept)
                m_word.push_back(static_cast<char>(c));
            return;
        }
        // The white-space or delimiter byte that ended a word or name falls through, so "q(" both
        // counts q and opens a string.
        if (m_mode == Mode::Word)
            EndWord();
        m_mode = Mode::Between;
        break;
    case Mode::Between:
        break;
    }

    // Between tokens.
    if (m_afterLessThan) {
        m_afterLessThan = false;
        // Another '<' means a dictionary and is dropped; any other byte begins a hex string and is
        // taken again there, so "<>" closes at once.
        if (c != '<') {
            m_mode = Mode::Hex;
            return Take(c);
        }
        return; // "<<"
    }
    if (m_imageStarts) {
        // One white-space byte separates "ID" from the image's bytes.
        m_imageStarts = false;
        if (IsWhite(c)) {
            m_mode = Mode::ImageData;
            m_recent[0] = m_recent[1] = m_recent[2] = ' ';
            return;
        }
    }
    if (IsWhite(c))
        return;
    switch (c) {
    case '%': m_mode = Mode::Comment; return;
    case '(': m_mode = Mode::Literal; m_literalDepth = 1; m_escaped = false; return;
    case '<': m_afterLessThan = true; return;
    case '/': m_mode = Mode::Name; return;
    case ')': case '>': case '[': case ']': case '{': case '}': return;
    default:
        m_mode = Mode::Word;
        m_word.assign(1, static_cast<char>(c));
        return;
    }
}
