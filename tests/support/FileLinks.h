#pragma once

// Links made the way each system makes them, for tests of code that must
// tell links apart.

#include <QString>

namespace vyo::test {

// Makes `link` a symbolic link to `target` (an absolute path, or one relative
// to the link's folder), as "ln -s" on
// Linux and "mklink" / "mklink /D" on Windows (CreateSymbolicLinkW, allowed
// without elevation in developer mode). Under Wine, whose CreateSymbolicLinkW
// reports success but makes nothing, the link is made on the host's file
// system, which Wine shows as a link. Fails the test when no link is made.
void MakeSymbolicLink(const QString &target, const QString &link);

// Makes `link` a junction to the folder `target`, as "mklink /J" does (a
// mount-point reparse point set with FSCTL_SET_REPARSE_POINT). Linux has no
// junctions: there it is a symbolic link. Wine does not support setting
// reparse points (ERROR_NOT_SUPPORTED): there too the link is made on the
// host's file system. Fails the test when no link is made.
void MakeJunction(const QString &target, const QString &link);

} // namespace vyo::test
