# The network endpoints of the launcher. These are build settings: change
# them with -D<name>=<value> when configuring. At run time the environment
# variables VYO_API_BASE, VYO_FILE_SERVER, VYO_PROBE_URL, VYO_MIRRORS and
# VYO_CA_BUNDLE override the matching values (tests and demos point them at a server on
# the loopback interface).
set(VYO_API_BASE "https://api.github.com" CACHE STRING
  "Base address of the GitHub REST API")
set(VYO_REX_OWNER "Veyra-Online-Team" CACHE STRING
  "Owner of the REX engine repository (path /repos/<owner>/rex/releases)")
set(VYO_LAUNCHER_OWNER "Veyra-Online-Team" CACHE STRING
  "Owner of the launcher's own repository, whose releases update it")
set(VYO_LAUNCHER_REPO "vyo-launcher" CACHE STRING
  "Name of the launcher's own repository")
set(VYO_LAUNCHER_PUBLIC_KEY "" CACHE STRING
  "The publisher's minisign public key (the base64 line scripts/sign-release prints); empty: updates are not offered")
set(VYO_LAUNCHER_NEXT_PUBLIC_KEY "" CACHE STRING
  "A second minisign public key launchers accept, for the publisher's change of keys (empty: none)")
set(VYO_DXVK_OWNER "doitsujin" CACHE STRING "Owner of the DXVK repository")
set(VYO_DXVK_REPO "dxvk" CACHE STRING "Name of the DXVK repository")
set(VYO_FILE_SERVER "https://files.veyra-online.org" CACHE STRING
  "Base address of the modification's file server (scheme and host, no trailing slash)")
set(VYO_MIRRORS "${VYO_FILE_SERVER}/mirror" CACHE STRING
  "Mirror base addresses (https, separated by spaces), tried in order when the primary source fails; \"none\": no mirror")
set(VYO_PROBE_URL "https://github.com" CACHE STRING
  "HTTPS address of a well-known site the connectivity probe connects to")
set(VYO_CA_BUNDLE "" CACHE STRING
  "Extra trusted CA file, in addition to the system's roots (empty: none)")
