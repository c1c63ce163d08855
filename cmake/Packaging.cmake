# Debian packages, made by `cpack -G DEB` (scripts/package): kelmora-pos (the
# app) and kelmora-server (the back end, its system service and settings
# file). Their library dependencies come from dpkg-shlibdeps; the QML modules
# and the platform plugin the app loads at run time are named here.
set(CPACK_PACKAGE_NAME "kelmora")
set(CPACK_PACKAGE_VENDOR "Kelmora POS")
set(CPACK_PACKAGE_CONTACT "Kelmora POS <support@kelmora.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kelmora.example")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL pos server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

set(CPACK_DEBIAN_POS_PACKAGE_NAME "kelmora-pos")
set(CPACK_COMPONENT_POS_DESCRIPTION
  "Kelmora POS point-of-sale app\nRings up sales, keeps the product catalogue and the customer list, and\nprints invoices, against a kelmora-server back end.")
set(CPACK_DEBIAN_POS_PACKAGE_SECTION "x11")
set(CPACK_DEBIAN_POS_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, qml6-module-qtqml-workerscript, qml6-module-qtqml-models, qml6-module-qtqml")
set(CPACK_DEBIAN_POS_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, fonts-dejavu-core")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME "kelmora-server")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
  "Kelmora POS back end\nThe REST back end of Kelmora POS, on SQLite or PostgreSQL, run as the\nsystem service kelmora-server.service.")
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
# pg_dump and pg_restore, for backups of a PostgreSQL database.
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "postgresql-client")
set(KELMORA_SERVER_PACKAGING "${CMAKE_CURRENT_SOURCE_DIR}/server/packaging")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  "${KELMORA_SERVER_PACKAGING}/conffiles;${KELMORA_SERVER_PACKAGING}/postinst;${KELMORA_SERVER_PACKAGING}/prerm;${KELMORA_SERVER_PACKAGING}/postrm")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
