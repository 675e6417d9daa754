/*
 * Tests URL parsing, reference resolution, file-URL percent-encoding, opaque schemes and
 * last-path-component decoding through URL's public methods alone. Each table test runs its cases
 * under SCOPED_TRACE so that a failure names the input text.
 */
#include <gtest/gtest.h>

#include "platform/values/URL.hpp"

namespace quillorchard {
namespace {

TEST(URL, ParsesAbsoluteTextAndRefusesMalformedText) {
    struct Case {
        const char* text;
        bool parses;
        const char* scheme;
        const char* host;
    };
    const Case cases[] = {
        {"http://example.com/a?b=c#d", true, "http", "example.com"},
        {"HTTPS://Example.COM:8443/", true, "https", "example.com"},
        {"ftp://files.example/x", true, "ftp", "files.example"},
        {"file:///etc/passwd", true, "file", ""},
        {"", false, "", ""},
        {"not a url", false, "", ""},
        {"/relative/path", false, "", ""},
        {"http://", false, "", ""},
        {"http://exa mple.com/", false, "", ""},
        // libcurl would normalise these into text it then refuses.
        {"file:///..?x", false, "", ""},
        {"file:\xa6//e/x", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = URL::parse(c.text);
        // ASSERT ends the whole test at the first case whose parse result differs, so the
        // accessors below are never read on an empty optional.
        ASSERT_EQ(url.has_value(), c.parses);
        if (url) {
            EXPECT_EQ(url->scheme(), c.scheme);
            EXPECT_EQ(url->host(), c.host);
        }
    }
}

// The base path is /a/b with a query. "c" replaces the last segment b to give /a/c, "../up" climbs
// above /a to give /up, and the base query is dropped in every result. A reference that starts
// with "//" keeps the base scheme http but takes its own host.
TEST(URL, ResolvesReferencesAgainstABase) {
    const URL base = *URL::parse("http://example.com/a/b?q=1");
    EXPECT_EQ(base.resolving("c")->absoluteString(), "http://example.com/a/c");
    EXPECT_EQ(base.resolving("/root")->absoluteString(), "http://example.com/root");
    EXPECT_EQ(base.resolving("../up")->absoluteString(), "http://example.com/up");
    EXPECT_EQ(base.resolving("https://other.example/x")->absoluteString(), "https://other.example/x");
    EXPECT_EQ(base.resolving("//cdn.example/y")->absoluteString(), "http://cdn.example/y");
}

// A space is written as %20 and each non-ASCII letter as its UTF-8 bytes; for example ü becomes
// %C3%BC. filePath() decodes the text back to the exact original path.
TEST(URL, FileURLsKeepTheirPathThroughPercentEncoding) {
    const URL folder = URL::fileURL("/tmp/a folder/ünï");
    EXPECT_TRUE(folder.isFileURL());
    EXPECT_EQ(folder.absoluteString(), "file:///tmp/a%20folder/%C3%BCn%C3%AF");
    EXPECT_EQ(folder.filePath(), "/tmp/a folder/ünï");
    // The appended name holds '%', '#' and '?', which must be encoded so that they are not read as
    // an escape, a fragment or a query. The round trip through absoluteString() and parse() must
    // give back the same path.
    const URL file = folder.appendingPathComponent("50% #1?.txt");
    EXPECT_EQ(file.filePath(), "/tmp/a folder/ünï/50% #1?.txt");
    EXPECT_EQ(URL::parse(file.absoluteString())->filePath(), file.filePath());
}

// Opaque URLs keep their text unchanged, including an upper-case "DATA", while scheme() is
// lower-cased and the last path component is empty. A raw space, a '%' not followed by two hex
// digits, a scheme starting with a digit and an empty scheme are all refused.
TEST(URL, OpaqueURLsKeepTheirTextAndScheme) {
    struct Case {
        const char* text;
        bool parses;
        const char* scheme;
    };
    const Case cases[] = {
        {"data:text/plain;base64,SGVsbG8=", true, "data"},
        {"data:,Hello%20World,again", true, "data"},
        {"DATA:,x", true, "data"},
        {"mailto:someone@example.com", true, "mailto"},
        {"data:text/plain,a b", false, ""},
        {"data:,100%", false, ""},
        {"data:,%zz", false, ""},
        {"1data:,x", false, ""},
        {":,x", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = URL::parse(c.text);
        ASSERT_EQ(url.has_value(), c.parses);
        if (url) {
            EXPECT_EQ(url->absoluteString(), c.text);
            EXPECT_EQ(url->scheme(), c.scheme);
            EXPECT_EQ(url->lastPathComponent(), "");
        }
    }
}

// The component is taken before any query or fragment, is percent-decoded, and skips a trailing
// slash. A bare root, or no path at all, gives "".
TEST(URL, TheLastPathComponentIsDecodedAndIgnoresQueryAndTrailingSlashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/files/report.pdf?version=2#page", "report.pdf"},
        {"https://example.com/files/a%20b%C3%A9.txt", "a bé.txt"},
        {"https://example.com/folder/", "folder"},
        {"https://example.com/", ""},
        {"https://example.com", ""},
        {"file:///tmp/x/y", "y"},
    };
    for (const auto& [text, last] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(URL::parse(text)->lastPathComponent(), last);
    }
}

// A component starting with '/' is joined under the folder rather than replacing the folder's
// path; a component containing '/' adds several levels.
TEST(URL, AppendingAComponentWithALeadingSlashStaysInside) {
    const URL folder = URL::fileURL("/tmp/downloads");
    EXPECT_EQ(folder.appendingPathComponent("/etc/passwd").filePath(), "/tmp/downloads/etc/passwd");
    EXPECT_EQ(folder.appendingPathComponent("sub/report.pdf").filePath(), "/tmp/downloads/sub/report.pdf");
}

}  // namespace
}  // namespace quillorchard
