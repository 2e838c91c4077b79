# Third-party libraries, all from Debian's packages.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
if(NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
endif()
