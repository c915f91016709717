#pragma once

#include <QByteArray>

#include <gtest/gtest.h>

namespace vyo::test {

// Flips `count` bytes of `archive` from where `inside` (bytes of an item
// stored without compression) begins.
inline QByteArray FlipBytesOf(QByteArray archive, const QByteArray &inside, int count)
{
    const qsizetype at = archive.indexOf(inside);
    EXPECT_GE(at, 0) << "the item's bytes are not in the archive";
    for (qsizetype i = at; i >= 0 && i < at + count; ++i)
        archive[i] = static_cast<char>(archive[i] ^ 0xFF);
    return archive;
}

} // namespace vyo::test
