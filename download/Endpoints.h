#pragma once

#include <QString>
#include <QStringList>

// The network endpoints of the launcher: build settings (cmake/Endpoints.cmake)
// that the environment may override at run time. Each call reads the
// environment anew.
namespace vyo::endpoints {

// Base address of the GitHub REST API, e.g. "https://api.github.com".
// Override: VYO_API_BASE.
QString ApiBase();
// Owner of the REX repository (/repos/<owner>/rex/releases).
QString RexOwner();
// Owner and name of the launcher's own repository, whose releases update it.
QString LauncherOwner();
QString LauncherRepo();
// The publisher's minisign public key, the base64 line of its ".pub" file;
// empty when the build has none (no update is then offered). No environment
// override: only the build decides whom the launcher trusts.
QString LauncherPublicKey();
// A second key the launcher accepts, so that the publisher can move to a new
// key without stranding the launchers built before; empty when none.
QString LauncherNextPublicKey();
// Owner and name of the DXVK repository.
QString DxvkOwner();
QString DxvkRepo();
// Base address of the modification's file server, without a trailing slash.
// Override: VYO_FILE_SERVER.
QString FileServer();
// Mirror base addresses, in order, without trailing slashes. The build
// setting's default is FileServer() joined with "/mirror", which follows a
// VYO_FILE_SERVER override. Override: VYO_MIRRORS (addresses separated by
// spaces; "none" for no mirror).
QStringList Mirrors();
// The HTTPS address the connectivity probe connects to. Override: VYO_PROBE_URL.
QString ProbeUrl();
// A CA file trusted in addition to the system's roots; empty for none.
// Override: VYO_CA_BUNDLE.
QString ExtraCaBundle();

} // namespace vyo::endpoints
