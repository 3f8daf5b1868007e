set(QUORIN_SQLITE_PACKAGE "sqlcipher" CACHE STRING
    "pkg-config name, or path of the .pc file, of an SQLite that has sqlite3_key")

find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET ${QUORIN_SQLITE_PACKAGE})
