# Every outside library comes from the system through pkg-config.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(NLOHMANN_JSON REQUIRED IMPORTED_TARGET nlohmann_json)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

if(TAVRO_BUILD_TESTS)
  pkg_check_modules(GTEST REQUIRED IMPORTED_TARGET gtest_main gmock)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(TAVRO_BUILD_BENCH)
  pkg_check_modules(BENCHMARK IMPORTED_TARGET benchmark)
endif()
