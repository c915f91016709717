/*
 * Checks the parser for Steam's text format of quoted keys with values or nested blocks.
 * ParseKeyValues turns the whole text into a tree of entries, or into nothing if any part is
 * damaged; lookups then walk that tree by key. The tests go from well-formed text through token
 * rules to damage, truncation and nesting depth.
 */
#include "platform/host/KeyValues.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace vyo {
namespace {

// Shaped like a current libraryfolders.vdf; ends exactly at its last brace.
const QByteArray librarySample = R"("libraryfolders"
{
	// the folder Steam itself lives in
	"0"
	{
		"path"		"/home/player/.local/share/Steam"
		"label"		""
		"apps"
		{
			"228980"		"1234"
		}
	}
	"1"	{ "path" "/mnt/games/Steam Library" "label" "big disk" } // a second library
})";

TEST(KeyValues, ReadsNestedBlocksInFileOrder)
{
    const auto entries = ParseKeyValues(librarySample);
    // Stops the test here on failure, as the lines below read through the result.
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    const KeyValue &root = entries->front();
    EXPECT_EQ(root.key, QStringLiteral("libraryfolders"));
    EXPECT_TRUE(root.isBlock);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].key, QStringLiteral("0"));
    EXPECT_EQ(root.children[0].text(u"path"), QStringLiteral("/home/player/.local/share/Steam"));
    // Qt treats a null and an empty string as equal, so this does not tell an empty label from a
    // missing one.
    EXPECT_EQ(root.children[0].text(u"label"), QString());
    const KeyValue *apps = root.children[0].find(u"apps");
    ASSERT_TRUE(apps);
    EXPECT_TRUE(apps->isBlock);
    EXPECT_EQ(apps->text(u"228980"), QStringLiteral("1234"));
    EXPECT_EQ(root.children[1].text(u"path"), QStringLiteral("/mnt/games/Steam Library"));
    EXPECT_EQ(root.children[1].text(u"label"), QStringLiteral("big disk"));
}

TEST(KeyValues, FindsKeysRegardlessOfCaseAndTakesTheFirst)
{
    // The key appears twice, differing just in case. A lookup of "INSTALLDIR" matches both, and
    // the earlier one, "first", is returned.
    const auto entries = ParseKeyValues(R"("AppState" { "InstallDir" "first" "installdir" "second" "sub" { } })");
    ASSERT_TRUE(entries);
    const KeyValue *state = FindKeyValue(*entries, u"appstate");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->text(u"INSTALLDIR"), QStringLiteral("first"));
    EXPECT_EQ(state->text(u"sub"), QString()); // a block has no text
    EXPECT_EQ(state->text(u"missing"), QString());
    EXPECT_EQ(state->find(u"missing"), nullptr);
}

TEST(KeyValues, ReadsTokensEscapesAndComments)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        const char *value; // of the entry "k"
    };
    // A backslash is special before a backslash, a quote, n or t, and otherwise stays as text:
    // "C:\Games\x" is unchanged, while "a\nb" gets a line break. Two slashes start a comment
    // outside quotes; a single one belongs to the bare token.
    const Case cases[] = {
        {"escaped backslash", R"("k" "C:\\Program Files\\Steam")", "C:\\Program Files\\Steam"},
        {"escaped quote", R"("k" "say \"hi\"")", "say \"hi\""},
        {"newline and tab", R"("k" "a\nb\tc")", "a\nb\tc"},
        {"other backslash kept", R"("k" "C:\Games\x")", "C:\\Games\\x"},
        {"escaped backslash at the end", R"("k" "end\\")", "end\\"},
        {"slashes inside quotes are text", R"("k" "http://example//x")", "http://example//x"},
        {"comment after the value", "\"k\" \"v\" // note \"x\" {\n", "v"},
        {"comment at the end without a line break", "\"k\" \"v\" // note", "v"},
        {"comment between key and value", "\"k\" // note\n \"v\"", "v"},
        {"unquoted tokens", "k v", "v"},
        {"unquoted next to quotes and braces", "k\"v\"", "v"},
        {"single slash in a bare token", "k a/b", "a/b"},
        {"line break inside quotes", "\"k\" \"two\nlines\"", "two\nlines"},
        {"empty value", R"("k" "")", ""},
        {"UTF-8", "\"k\" \"R\xC3\xB6m\"", "R\xC3\xB6m"},
        {"byte-order mark", "\xEF\xBB\xBF\"k\" \"v\"", "v"},
        {"carriage returns", "\"k\"\r\n\"v\"\r\n", "v"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = ParseKeyValues(c.text);
        ASSERT_TRUE(entries);
        const KeyValue *k = FindKeyValue(*entries, u"k");
        ASSERT_TRUE(k);
        EXPECT_FALSE(k->isBlock);
        EXPECT_EQ(k->value, QString::fromUtf8(c.value));
    }
}

TEST(KeyValues, OnlyTheFilesByteOrderMarkIsSkipped)
{
    // The same three bytes appear twice: at the start of the file they are skipped, inside the
    // value they remain as U+FEFF.
    const auto entries = ParseKeyValues("\xEF\xBB\xBF\"k\" \"\xEF\xBB\xBFv\"");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().value, QChar(0xFEFF) + QStringLiteral("v"));
}

TEST(KeyValues, EmptyTextHasNoEntries)
{
    // Text without entries is valid: the result is present but empty, unlike the absent result for
    // damaged text.
    for (const QByteArray &text : {QByteArray(), QByteArray(" \n\t "), QByteArray("// only a comment")}) {
        const auto entries = ParseKeyValues(text);
        ASSERT_TRUE(entries) << text.constData();
        EXPECT_TRUE(entries->empty());
    }
}

TEST(KeyValues, DamagedTextGivesNothing)
{
    // Two cases hinge on what a quote belongs to. In "v\" the backslash takes the closing quote,
    // so the value never ends. In the last case the comment swallows its own quote, which leaves
    // the one before v unclosed.
    const std::pair<const char *, QByteArray> cases[] = {
        {"key without value", R"("k")"},          {"key without value before a close", R"("a" { "k" })"},
        {"unclosed block", R"("a" { "k" "v")"},   {"close without open", R"("k" "v" })"},
        {"block without key", R"({ "k" "v" })"},  {"block where a key belongs", R"("a" { { } })"},
        {"unterminated quote", R"("k" "v)"},      {"escape at the very end", "\"k\" \"v\\"},
        {"escaped closing quote", R"("k" "v\")"}, {"quote opened inside a comment's line only", "\"k\" // \"\n\"v"},
    };
    for (const auto &[name, text] : cases)
        EXPECT_FALSE(ParseKeyValues(text)) << name;
}

TEST(KeyValues, EveryTruncationOfAFileIsDamaged)
{
    ASSERT_TRUE(ParseKeyValues(librarySample));
    // Trailing space or a comment after this brace could be cut without damage, and the loop below
    // would then fail.
    ASSERT_TRUE(librarySample.endsWith('}'));
    // Starts at one byte because empty text is valid, and stops one short of the full size. Each
    // cut loses at least the last brace, so the outer block stays open.
    for (qsizetype n = 1; n < librarySample.size(); ++n)
        EXPECT_FALSE(ParseKeyValues(QByteArrayView(librarySample).first(n))) << "cut after " << n << " bytes";
}

TEST(KeyValues, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // Builds blocks within blocks: a depth of 2 gives "k" {"k" {}}.
    const auto nested = [](int depth) -> QByteArray {
        return QByteArray("\"k\" {").repeated(depth) + QByteArray("}").repeated(depth);
    };
    // The second argument is the deepest nesting allowed: with 4, four levels pass and five are
    // refused.
    EXPECT_TRUE(ParseKeyValues(nested(4), 4));
    EXPECT_FALSE(ParseKeyValues(nested(5), 4));
    // The default limit must lie somewhere from 256 up to below 200000.
    EXPECT_TRUE(ParseKeyValues(nested(256)));
    EXPECT_FALSE(ParseKeyValues(nested(200000)));
    // Opening braces alone, far beyond any stack.
    EXPECT_FALSE(ParseKeyValues(QByteArray("\"k\" {").repeated(200000)));
}

} // namespace
} // namespace vyo
