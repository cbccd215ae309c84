#pragma once

#include <qpdf/Pipeline.hh>

#include <cstddef>
#include <string>

// Reads page contents as they are decoded, piece by piece, keeping nothing but a few bytes of state: it
// counts the graphics states the contents save (q) and restore (Q). Strings, names, comments and
// inline images are skipped whole, so a "Q" inside them does not count. After `limit` bytes it stops
// with ScanOverrun: contents that large are not read to their end.
class GraphicsStateScan : public Pipeline
{
public:
    struct ScanOverrun
    {
    };

    explicit GraphicsStateScan(std::size_t limit);

    void write(unsigned char const* data, std::size_t length) override;
    void finish() override;

    // True when the contents never restored more graphics states than they had saved.
    bool nested() const { return !m_undoesOurs; }
    std::size_t bytesRead() const { return m_read; }

private:
    enum class Mode
    {
        Between,      // white space or a delimiter
        Word,         // a keyword or a number
        Name,         // after "/"
        Literal,      // inside "( )", which nest
        Hex,          // inside "< >"
        Comment,      // after "%" to the line's end
        ImageData,    // after the white space that follows "ID", up to "EI"
    };

    void Take(unsigned char c);
    void EndWord();

    std::size_t m_limit;
    std::size_t m_read = 0;
    Mode m_mode = Mode::Between;
    std::string m_word; // the start of the current word; only short words matter
    long m_depth = 0;
    bool m_undoesOurs = false;
    int m_literalDepth = 0;
    bool m_escaped = false;
    bool m_afterLessThan = false; // "<" seen: a hex string or "<<"
    bool m_imageStarts = false;   // "ID" ended: its white space comes next
    unsigned char m_recent[3] = {}; // the last bytes of image data, to find " EI"
};
