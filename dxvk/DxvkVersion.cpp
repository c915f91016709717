#include "DxvkVersion.h"

#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "platform/files/SmallFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyo {
namespace {

constexpr uint64_t kInt32Max = std::numeric_limits<int32_t>::max();
// How much of a match is quoted in the error for an oversized number.
constexpr std::size_t kQuotedMatch = 40;
// Read size for d3d9.dll; the scanner keeps no copy of what it has seen.
constexpr qint64 kReadBlock = 256 * 1024;
// The largest d3d9.dll read for its version: DXVK's is a few megabytes.
constexpr qint64 kLibraryLimit = 256 * 1024 * 1024;

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Where a match can start: the first 'v' that a digit follows, or a 'v' in
// the last byte (what follows it is in the next block); `end` when there is
// none. Most of a library is not a version, and nearly every 'v' in it is
// followed by something else: sixty-four, then sixteen bytes at a time are
// tested for both at once, then the rest from one 'v' to the next.
const char *FindMatchStart(const char *p, const char *const end)
{
#if defined(__SSE2__)
    const __m128i letter = _mm_set1_epi8('v');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    // The bytes of q[0..15] that are a 'v' with a digit after it.
    const auto startsAt = [&](const char *q) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 1));
        const __m128i offset = _mm_sub_epi8(next, zero); // a digit becomes 0 to 9
        const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset);
        return _mm_and_si128(_mm_cmpeq_epi8(here, letter), digit);
    };
    // Sixty-four bytes with one test: a start is rare.
    while (end - p > 64) {
        const __m128i any =
            _mm_or_si128(_mm_or_si128(startsAt(p), startsAt(p + 16)), _mm_or_si128(startsAt(p + 32), startsAt(p + 48)));
        if (_mm_movemask_epi8(any) != 0)
            break;
        p += 64;
    }
    while (end - p > 16) {
        const auto starts = static_cast<unsigned>(_mm_movemask_epi8(startsAt(p)));
        if (starts != 0)
            return p + std::countr_zero(starts);
        p += 16;
    }
#endif
    for (;;) {
        p = static_cast<const char *>(std::memchr(p, 'v', static_cast<std::size_t>(end - p)));
        if (p == nullptr)
            return end;
        if (p + 1 == end || IsDigit(static_cast<unsigned char>(p[1])))
            return p;
        ++p;
    }
}

} // namespace

bool DxvkVersionScanner::feed(const char *data, std::size_t size)
{
    const char *p = data;
    const char *const end = data + size;
    while (p < end) {
        if (state_ == State::Done)
            return true;
        if (state_ == State::Idle) {
            p = FindMatchStart(p, end);
            if (p == end)
                return false;
        }
        if (step(static_cast<unsigned char>(*p)))
            ++p;
    }
    return state_ == State::Done;
}

// Advances by one byte. Returns false when the byte was not consumed
// because it ended the match (the state is then Done).
bool DxvkVersionScanner::step(unsigned char c)
{
    for (;;) {
        switch (state_) {
        case State::Done:
            return false;
        case State::Idle:
            if (c == 'v')
                start();
            return true;
        case State::Major:
            if (IsDigit(c))
                return addDigit(0, c);
            if (c == '.' && groupStarted_)
                return advance(State::Minor, c);
            break;
        case State::Minor:
            if (IsDigit(c))
                return addDigit(1, c);
            if (!groupStarted_)
                break;
            if (c == '.')
                return advance(State::AfterMinorDot, c);
            state_ = State::Done;
            return false;
        case State::AfterMinorDot:
            if (IsDigit(c)) {
                state_ = State::Patch;
                return addDigit(2, c);
            }
            state_ = State::Done;
            return false;
        case State::Patch:
            if (IsDigit(c))
                return addDigit(2, c);
            state_ = State::Done;
            return false;
        }
        // No match starts at this 'v'. The byte that broke it can itself
        // start the next match, so look at it again from the idle state.
        state_ = State::Idle;
    }
}

void DxvkVersionScanner::start()
{
    state_ = State::Major;
    groupStarted_ = false;
    value_[0] = value_[1] = value_[2] = 0;
    tooLarge_[0] = tooLarge_[1] = tooLarge_[2] = false;
    text_.assign(1, 'v');
}

bool DxvkVersionScanner::addDigit(int group, unsigned char c)
{
    if (!tooLarge_[group]) {
        value_[group] = value_[group] * 10 + (c - '0');
        tooLarge_[group] = value_[group] > kInt32Max;
    }
    groupStarted_ = true;
    quote(c);
    return true;
}

bool DxvkVersionScanner::advance(State next, unsigned char c)
{
    state_ = next;
    groupStarted_ = false;
    quote(c);
    return true;
}

void DxvkVersionScanner::quote(unsigned char c)
{
    if (text_.size() <= kQuotedMatch)
        text_.push_back(static_cast<char>(c));
}

std::optional<TDxvkVersion> DxvkVersionScanner::finish()
{
    // At the end of the input the match is complete once the second number
    // has a digit; the rest of the pattern is optional.
    const bool matched = state_ == State::Done || (state_ == State::Minor && groupStarted_) ||
                         state_ == State::AfterMinorDot || state_ == State::Patch;
    if (!matched)
        return std::nullopt;
    state_ = State::Done;
    if (tooLarge_[0] || tooLarge_[1] || tooLarge_[2]) {
        QString quoted =
            QString::fromLatin1(text_.data(), static_cast<qsizetype>(std::min(text_.size(), kQuotedMatch)));
        if (text_.size() > kQuotedMatch)
            quoted += QStringLiteral("...");
        throw Error(QStringLiteral("The version \"%1\" holds a number that is too large.").arg(quoted));
    }
    return TDxvkVersion{static_cast<int32_t>(value_[0]), static_cast<int32_t>(value_[1]),
                        static_cast<int32_t>(value_[2])};
}

std::optional<TDxvkVersion> ScanDxvkVersion(const char *data, std::size_t size)
{
    DxvkVersionScanner scanner;
    scanner.feed(data, size);
    return scanner.finish();
}

TDxvkVersion ParseDxvkVersion(const QString &source)
{
    if (QFileInfo(source).isDir()) {
        const QString path = JoinPath(source, QStringLiteral("d3d9.dll"));
        // A pipe or a link to a device would never end; only a regular file
        // of a library's size is read.
        QFile file(path);
        if (!OpenSmallFile(file, kLibraryLimit))
            return {};
        DxvkVersionScanner scanner;
        QByteArray block(kReadBlock, Qt::Uninitialized);
        for (qint64 total = 0; total <= kLibraryLimit;) {
            const qint64 n = file.read(block.data(), block.size());
            if (n < 0)
                throw Error(QStringLiteral("Unable to read file \"%1\": %2").arg(path, file.errorString()));
            if (n == 0 || scanner.feed(block.constData(), static_cast<std::size_t>(n)))
                break;
            total += n;
        }
        return scanner.finish().value_or(TDxvkVersion{});
    }
    const QByteArray text = source.toUtf8();
    return ScanDxvkVersion(text.constData(), static_cast<std::size_t>(text.size())).value_or(TDxvkVersion{});
}

bool DxvkUpdateNeeded(const TDxvkVersion &installed, const TDxvkVersion &latest)
{
    return std::tie(latest.Major, latest.Minor, latest.Patch) >
           std::tie(installed.Major, installed.Minor, installed.Patch);
}

QString DxvkVersionText(const TDxvkVersion &version)
{
    return QStringLiteral("%1.%2.%3").arg(version.Major).arg(version.Minor).arg(version.Patch);
}

} // namespace vyo
