/*
 * Turns KeyValues text into a tree of entries in two layers: a tokenizer cuts the bytes into
 * strings and braces, and a loop pairs those into leaves and blocks. The loop keeps the open
 * blocks on a stack of its own, and a block joins its parent when its closing brace arrives.
 * Damage ends the parse with nothing, so a caller gets the whole tree or none of it. Lookups
 * return pointers into the caller's entries, which must stay alive and unchanged while such a
 * pointer is in use.
 */
#include "KeyValues.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/files/SmallFile.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

namespace vyo {

namespace {

enum class TokenKind { String, Open, Close, End, Broken };

struct Token
{
    TokenKind kind;
    QString text;
};

// UTF-8 to text, keeping a byte-order mark at the start of a token (only
// the one at the start of the file is skipped).
QString DecodeUtf8(QByteArrayView bytes)
{
    // Stateless makes a UTF-8 sequence cut off at the token's end decode as an error character at
    // once instead of being held back for more input. Invalid bytes therefore do not fail the
    // parse.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

class Tokenizer
{
public:
    explicit Tokenizer(QByteArrayView text)
        : text_(text)
    {
        if (text_.startsWith(QByteArrayView("\xEF\xBB\xBF")))
            pos_ = 3;
    }

    // At the end of the text the position no longer moves, so further calls return End again. A
    // single "/" is not a comment and starts an unquoted token.
    Token next()
    {
        skipSpaceAndComments();
        if (pos_ >= text_.size())
            return {TokenKind::End, {}};
        const char c = text_[pos_];
        if (c == '{') {
            ++pos_;
            return {TokenKind::Open, {}};
        }
        if (c == '}') {
            ++pos_;
            return {TokenKind::Close, {}};
        }
        if (c == '"')
            return quoted();
        return bare();
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

    void skipSpaceAndComments()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (isSpace(c)) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                // Stops on the newline and leaves it to the isSpace branch; a comment that ends
                // the file without a newline ends both loops.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else {
                return;
            }
        }
    }

    Token quoted()
    {
        ++pos_; // opening quote
        QByteArray bytes;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"')
                return {TokenKind::String, DecodeUtf8(bytes)};
            if (c == '\\' && pos_ < text_.size()) {
                const char e = text_[pos_];
                // The "continue" statements go on with the while loop and skip the append below
                // it, while "break" only leaves the switch and lets that append keep the
                // backslash. So "a\\b" gives a\b, and "a\Gb" stays a\Gb, its G being read in the
                // next round.
                switch (e) {
                case 'n':
                    bytes.append('\n');
                    ++pos_;
                    continue;
                case 't':
                    bytes.append('\t');
                    ++pos_;
                    continue;
                case '\\':
                    bytes.append('\\');
                    ++pos_;
                    continue;
                case '"':
                    bytes.append('"');
                    ++pos_;
                    continue;
                default:
                    break; // not an escape: the backslash is an ordinary character
                }
            }
            bytes.append(c);
        }
        return {TokenKind::Broken, {}}; // the text ended inside the quotes
    }

    Token bare()
    {
        // next() has already ruled out a space, quote or brace here, so the token holds at least
        // one byte and the position moves on. A "//" inside the token does not start a comment:
        // a//b is one token.
        const qsizetype start = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (isSpace(c) || c == '"' || c == '{' || c == '}')
                break;
            ++pos_;
        }
        return {TokenKind::String, DecodeUtf8(text_.sliced(start, pos_ - start))};
    }

    // A view, not a copy: the bytes must outlive the tokenizer.
    QByteArrayView text_;
    qsizetype pos_ = 0;
};

} // namespace

// Scans in file order, so the first of several entries with the same key wins; the parser keeps
// duplicates.
const KeyValue *FindKeyValue(const std::vector<KeyValue> &entries, QStringView name)
{
    for (const KeyValue &entry : entries) {
        if (QStringView(entry.key).compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

const KeyValue *KeyValue::find(QStringView name) const
{
    return FindKeyValue(children, name);
}

QString KeyValue::text(QStringView name) const
{
    const KeyValue *entry = find(name);
    return entry && !entry->isBlock ? entry->value : QString();
}

std::optional<std::vector<KeyValue>> ParseKeyValues(QByteArrayView text, int maxDepth)
{
    // The blocks being read, outermost first; the bottom one stands for the
    // top level of the file.
    std::vector<KeyValue> open(1);
    // Each round reads a key and then its value. A "{" as value leaves a new block on the stack,
    // and later rounds fill it until its "}" turns up where a key would be.
    Tokenizer tokens(text);
    for (;;) {
        Token key = tokens.next();
        switch (key.kind) {
        case TokenKind::End:
            if (open.size() != 1)
                return std::nullopt; // a block was never closed
            // Text without entries gives an empty list here, which differs from the nullopt of
            // damaged text.
            return std::move(open.front().children);
        case TokenKind::Close: {
            if (open.size() == 1)
                return std::nullopt; // closes a block that was never opened
            // Moved out before pop_back() destroys it; after that, back() is the parent that
            // receives it.
            KeyValue done = std::move(open.back());
            open.pop_back();
            open.back().children.push_back(std::move(done));
            continue;
        }
        case TokenKind::Open:
        case TokenKind::Broken:
            return std::nullopt;
        case TokenKind::String:
            break;
        }

        Token value = tokens.next();
        if (value.kind == TokenKind::String) {
            KeyValue leaf;
            leaf.key = std::move(key.text);
            leaf.value = std::move(value.text);
            open.back().children.push_back(std::move(leaf));
        } else if (value.kind == TokenKind::Open) {
            if (static_cast<qsizetype>(open.size()) > maxDepth)
                return std::nullopt;
            KeyValue block;
            block.key = std::move(key.text);
            block.isBlock = true;
            open.push_back(std::move(block));
        } else {
            return std::nullopt; // a key without a value
        }
    }
}

std::optional<std::vector<KeyValue>> ReadKeyValuesFile(const QString &path)
{
    try {
        const std::optional<QByteArray> content = ReadSmallFile(path, SmallFileLimit);
        if (!content)
            return std::nullopt;
        // The parser only views these bytes, but the entries it returns own their decoded text and
        // outlive the buffer. Damaged text gives nothing without a warning from here.
        return ParseKeyValues(*content);
    } catch (const Error &error) {
        // Steam's files are only a hint where the game is: one that cannot
        // be read counts as absent, and the log says why.
        log::Warning(error.message());
        return std::nullopt;
    }
}

} // namespace vyo
