/*
 * Tests the settings file: Write turns a Settings value into one line of XML with a fixed element
 * order and escaped text. Read fills in what it can from such bytes and leaves the fields it
 * cannot read. The handler loads and saves config.xml in a module directory that the fixture
 * points at a temporary folder. The parameterized read cases start from SampleSettings, so any
 * field left as it was shows that Read kept the old value. The disk tests also check the size
 * limit, replacing the file without leaving a temporary, and removing the leftovers of interrupted
 * writes by name.
 */
#include "app/OrvantaHandler.h"
#include "app/SettingsFile.h"
#include "common/HostFolder.h"
#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Fills every field with values that need care when written: an & that must be escaped, non-ASCII
// printer text, a negative position and several numbers.
Settings SampleSettings()
{
    Settings s;
    s.NetLink = u"https://portal.example/a?x=1&y=2";
    s.Printer = u"Office \u6253\u5370";
    s.Drive = u"X";
    s.NetApp = u"/usr/bin/firefox";
    s.UseOrvBrowser = 1;
    s.XPos = -3;
    s.YPos = 10;
    s.Width = 300;
    s.Height = 450;
    s.MinXPos = 1450;
    s.MinYPos = 20;
    return s;
}

TEST(SettingsFileTest, WritesOneLineInTheFixedOrder)
{
    // One line with elements in declaration order and & escaped as &amp;, while with the default
    // codec the non-ASCII printer text is written as UTF-8 bytes.
    EXPECT_EQ(SettingsFile::Write(SampleSettings()),
              "<root><NetLink>https://portal.example/a?x=1&amp;y=2</NetLink><Printer>Office \xE6\x89\x93\xE5\x8D\xB0"
              "</Printer><Drive>X</Drive><NetApp>/usr/bin/firefox</NetApp><UseOrvBrowser>1</UseOrvBrowser>"
              "<XPos>-3</XPos><YPos>10</YPos><Width>300</Width><Height>450</Height><MinXPos>1450</MinXPos>"
              "<MinYPos>20</MinYPos></root>");
}

TEST(SettingsFileTest, WritesAndReadsTheAnsiCharset)
{
    // Changes process-wide codec state, so the test resets it at the end. With a charset set, the
    // printer name is written in that charset's bytes rather than UTF-8, and Read decodes it back
    // to the same settings.
    TextCodec::SetAnsiCharset("GBK");
    std::string bytes = SettingsFile::Write(SampleSettings());
    EXPECT_NE(bytes.find("Office \xB4\xF2\xD3\xA1"), std::string::npos);
    Settings read;
    SettingsFile::Read(bytes, read);
    EXPECT_EQ(read, SampleSettings());
    TextCodec::SetAnsiCharset("");
}

struct ReadCase
{
    const char* name;
    std::string bytes;
    Settings expected; // starting from SampleSettings()
};

// Names each parameter in gtest output by its name instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds an expected value as the sample with only the fields the change touches replaced.
Settings With(std::function<void(Settings&)> change)
{
    Settings s = SampleSettings();
    change(s);
    return s;
}

class SettingsReadTest : public testing::TestWithParam<ReadCase>
{
};

TEST_P(SettingsReadTest, ReadsWhatItCan)
{
    Settings settings = SampleSettings();
    SettingsFile::Read(GetParam().bytes, settings);
    EXPECT_EQ(settings, GetParam().expected) << GetParam().name;
}

// The root's name is not checked, and a number is read past leading space and a plus sign up to
// trailing junk, so "+42x" gives 42. An empty XPos stops reading there, so YPos keeps 10, and an
// out-of-range number stops before later elements. A stray "<" fails the whole read, while a bare
// "&" survives and entities decode. Non-XML and empty input change nothing, and only the first
// top-level element is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadTest,
    testing::Values(
        ReadCase{"another root name", "<config><Printer>P</Printer><Width> +42x</Width></config>",
                 With([](Settings& s) { s.Printer = u"P", s.Width = 42; })},
        ReadCase{"empty XPos stops before the positions",
                 "<root><NetLink>n</NetLink><Printer></Printer><Drive>d</Drive><NetApp>a</NetApp>"
                 "<UseOrvBrowser>0</UseOrvBrowser><XPos></XPos><YPos>5</YPos></root>",
                 With([](Settings& s) { s.NetLink = u"n", s.Printer = u"", s.Drive = u"d", s.NetApp = u"a",
                                        s.UseOrvBrowser = 0; })},
        ReadCase{"number out of range", "<root><Height>99999999999</Height><MinYPos>7</MinYPos></root>",
                 SampleSettings()},
        ReadCase{"a \"<\" in a value fails the whole read", "<root><NetLink>a<b</NetLink><Width>5</Width></root>",
                 SampleSettings()},
        ReadCase{"an \"&\" that starts no entity survives", "<root><NetLink>http://h/?a=1&b=2</NetLink></root>",
                 With([](Settings& s) { s.NetLink = u"http://h/?a=1&b=2"; })},
        ReadCase{"entities are decoded", "<root><NetLink>a&amp;b</NetLink></root>",
                 With([](Settings& s) { s.NetLink = u"a&b"; })},
        ReadCase{"not XML", "hello", SampleSettings()}, ReadCase{"empty", "", SampleSettings()},
        ReadCase{"the first element counts, not its name", "<a/><root><Width>5</Width></root>", SampleSettings()}));

class SettingsOnDiskTest : public testing::Test
{
protected:
    // Points the module directory at a per-process temporary folder so config.xml is read and
    // written there; TearDown resets the override and deletes the folder.
    void SetUp() override
    {
        m_host = fs::temp_directory_path() / ("orv-settings-" + std::to_string(getpid()));
        fs::remove_all(m_host);
        fs::create_directories(m_host);
        SetModuleDirectoryForTesting(m_host);
    }
    void TearDown() override
    {
        SetModuleDirectoryForTesting("");
        fs::remove_all(m_host);
    }
    // Binary mode writes the bytes unchanged, so sizes in the tests are exact.
    void WriteConfig(const std::string& bytes) { std::ofstream(m_host / "config.xml", std::ios::binary) << bytes; }
    std::string ReadConfig()
    {
        std::ifstream in(m_host / "config.xml", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path m_host;
};

TEST_F(SettingsOnDiskTest, AFileOver1024BytesIsIgnoredAsAWhole)
{
    std::string head = "<root><Width>77</Width><NetLink>";
    std::string tail = "</NetLink></root>";
    // Head plus filler plus tail is exactly 1024 bytes, so this file is read. One more filler byte
    // makes 1025, and then nothing is read, not even the Width that comes first.
    WriteConfig(head + std::string(1024 - head.size() - tail.size(), 'x') + tail);
    OrvantaHandler handler;
    handler.LoadSettings();
    EXPECT_EQ(handler.settings().Width, 77);

    WriteConfig(head + std::string(1025 - head.size() - tail.size(), 'x') + tail);
    OrvantaHandler other;
    other.LoadSettings();
    EXPECT_EQ(other.settings(), Settings{});
}

TEST_F(SettingsOnDiskTest, AMissingFileLeavesTheDefaults)
{
    OrvantaHandler handler;
    handler.LoadSettings();
    EXPECT_EQ(handler.settings(), Settings{});
}

TEST_F(SettingsOnDiskTest, SetLoginAddressRewritesTheFileWhichReadsBackTheSame)
{
    OrvantaHandler handler;
    handler.settings() = SampleSettings();
    // The address holds a non-ASCII character and a bare &. It reads back as UTF-8, and the file
    // on disk equals what Write produces for the handler's settings.
    handler.SetLoginAddress(u"http://portal.example/\u4E2D?a=1&b=2");
    EXPECT_EQ(handler.ReadLoginAddressUtf8(), "http://portal.example/\xE4\xB8\xAD?a=1&b=2");
    EXPECT_EQ(ReadConfig(), SettingsFile::Write(handler.settings()));

    OrvantaHandler reread;
    reread.LoadSettings();
    EXPECT_EQ(reread.settings(), handler.settings());
    EXPECT_EQ(std::distance(fs::directory_iterator(m_host), fs::directory_iterator()), 1); // no temporary left
}

TEST_F(SettingsOnDiskTest, MarkupInAnAddressCanNeitherBreakNorChangeTheFile)
{
    // Each address carries text that would close NetLink and open NetApp, entities, a comment
    // opener, quotes, or control characters. The file must stay one line and read back to exactly
    // the settings held.
    const std::u16string addresses[] = {
        u"http://h/<x>",
        u"http://x/</NetLink><NetApp>/bin/sh\" -c \"touch /tmp/p</NetApp><NetLink>x",
        u"http://h/?a=1&amp;b=2&c<!-- ]]> \"'",
        u"http://h/\tline\nbreak\r\x01",
    };
    for (const std::u16string& address : addresses) {
        OrvantaHandler handler;
        handler.settings().Printer = u"P";
        handler.settings().NetApp = u"/usr/bin/firefox";
        ASSERT_TRUE(handler.SetLoginAddress(address));
        EXPECT_EQ(ReadConfig().find('\n'), std::string::npos) << "the file stays one line";
        OrvantaHandler reread;
        reread.LoadSettings();
        EXPECT_EQ(reread.settings(), handler.settings()) << TextCodec::Utf16ToUtf8(address);
    }
}

TEST_F(SettingsOnDiskTest, AnAddressThatWouldOverfillTheFileIsRefusedAndTheOldOneStays)
{
    OrvantaHandler handler;
    ASSERT_TRUE(handler.SetLoginAddress(u"http://portal.example/"));
    std::string before = ReadConfig();
    // Escaping makes every "&" five bytes long.
    EXPECT_FALSE(handler.SetLoginAddress(u"http://h/?" + std::u16string(200, u'&')));
    // Length alone also overflows: 1000 letters together with the other elements exceed the file
    // limit.
    EXPECT_FALSE(handler.SetLoginAddress(u"http://h/" + std::u16string(1000, u'a')));
    EXPECT_EQ(handler.settings().NetLink, u"http://portal.example/");
    EXPECT_EQ(ReadConfig(), before);

    // The longest address that is taken still leaves room for any window position.
    std::u16string longest = u"http://h/";
    // Grows the address one letter at a time until a save is refused, leaving the longest address
    // that was accepted.
    while (handler.SetLoginAddress(longest + u'a'))
        longest += u'a';
    Settings& s = handler.settings();
    // INT32_MIN has the longest decimal text of any int32, so this is the most the position fields
    // can add; the file must still fit kMaxFileSize and read back.
    s.XPos = s.YPos = s.Width = s.Height = s.MinXPos = s.MinYPos = INT32_MIN;
    handler.SaveSettings();
    EXPECT_LE(ReadConfig().size(), SettingsFile::kMaxFileSize);
    OrvantaHandler reread;
    reread.LoadSettings();
    EXPECT_EQ(reread.settings(), s);
}

TEST_F(SettingsOnDiskTest, FilesOfEarlierVersionsReadTheSame)
{
    // Written by the earlier code, which inserted values as they were.
    WriteConfig("<root><NetLink>http://h/?a=1&b=2</NetLink><Printer>P &amp; Q</Printer><Drive></Drive>"
                "<NetApp>/usr/bin/firefox</NetApp><UseOrvBrowser>0</UseOrvBrowser><XPos>1</XPos><YPos>2</YPos>"
                "<Width>300</Width><Height>400</Height><MinXPos>5</MinXPos><MinYPos>6</MinYPos></root>");
    OrvantaHandler handler;
    handler.LoadSettings();
    // The bare & in NetLink is kept, and the &amp; in Printer is decoded.
    EXPECT_EQ(handler.settings().NetLink, u"http://h/?a=1&b=2");
    EXPECT_EQ(handler.settings().Printer, u"P & Q");
    EXPECT_EQ(handler.settings().Height, 400);
    // Written again, it reads back the same.
    handler.SaveSettings();
    OrvantaHandler reread;
    reread.LoadSettings();
    EXPECT_EQ(reread.settings(), handler.settings());
}

TEST_F(SettingsOnDiskTest, LeftoversOfInterruptedWritesAreRemovedAndNothingElse)
{
    // Only config.xml.orvtmp- followed by six letters or digits is removed. A longer or empty
    // suffix, another base name or another extension is kept, and so is a folder even with a
    // six-letter suffix.
    const char* leftovers[] = {"config.xml.orvtmp-a1B2c3", "config.xml.orvtmp-ZZZZZZ"};
    const char* others[] = {"config.xml.backup", "config.xml.orvtmp-toolong", "config.xml.orvtmp-", "other.xml.orvtmp-a1B2c3"};
    for (const char* name : leftovers)
        std::ofstream(m_host / name) << "<root>";
    for (const char* name : others)
        std::ofstream(m_host / name) << "keep";
    fs::create_directory(m_host / "config.xml.orvtmp-folder");
    // Takes the settings path and looks for leftovers beside it in the same folder.
    SettingsFile::RemoveLeftovers(OrvantaHandler::SettingsPath());
    for (const char* name : leftovers)
        EXPECT_FALSE(fs::exists(m_host / name)) << name;
    for (const char* name : others)
        EXPECT_TRUE(fs::exists(m_host / name)) << name;
    EXPECT_TRUE(fs::exists(m_host / "config.xml.orvtmp-folder"));
}

} // namespace
