# The native build: the stub's logic over our own stand-in for the Windows
# calls, the host that runs it, and the tests.
enable_testing()
find_package(GTest REQUIRED)
find_package(ZLIB REQUIRED)
include(GoogleTest)

file(GLOB STANDIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
list(FILTER STANDIN_SOURCES EXCLUDE REGEX "sfxhost\\.cpp$")

add_library(sfxcore STATIC ${SFX_SOURCES} ${STANDIN_SOURCES})
target_include_directories(sfxcore PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(sfxcore PRIVATE -Wall -Wextra -fno-exceptions -fno-rtti)
target_compile_definitions(sfxcore PUBLIC SFX_STANDIN=1)

add_executable(sfxhost ${CMAKE_SOURCE_DIR}/platform/sfxhost.cpp)
target_link_libraries(sfxhost PRIVATE sfxcore)

# One test program per folder under tests/unit; each test is its own ctest.
file(GLOB unit_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*)
file(GLOB test_support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
foreach(dir IN LISTS unit_dirs)
  if(IS_DIRECTORY ${dir})
    get_filename_component(name ${dir} NAME)
    file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(test_sources)
      add_executable(test_${name} ${test_sources} ${test_support})
      target_link_libraries(test_${name} PRIVATE sfxcore ZLIB::ZLIB GTest::gtest GTest::gtest_main)
      target_compile_definitions(test_${name} PRIVATE
        SFX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SFX_BUILD_DIR="${CMAKE_BINARY_DIR}")
      gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
    endif()
  endif()
endforeach()

# zopfli, whose streams mksfx --level best may keep, as a second reference
# compressor for the decoder's tests, where it is there.
find_path(SFX_ZOPFLI_INCLUDE zopfli/zopfli.h)
find_library(SFX_ZOPFLI NAMES libzopfli.a zopfli)
if(SFX_ZOPFLI AND SFX_ZOPFLI_INCLUDE)
  target_include_directories(test_decode PRIVATE ${SFX_ZOPFLI_INCLUDE})
  target_link_libraries(test_decode PRIVATE ${SFX_ZOPFLI})
  target_compile_definitions(test_decode PRIVATE SFX_HAVE_ZOPFLI=1)
endif()

# Further native pieces (tools, benchmarks, fuzz targets) bring their own lists.
foreach(extra tools bench fuzz)
  file(GLOB extra_dirs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${extra}/*/CMakeLists.txt
       ${CMAKE_SOURCE_DIR}/${extra}/CMakeLists.txt)
  foreach(list_file IN LISTS extra_dirs)
    get_filename_component(dir ${list_file} DIRECTORY)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/${rel})
  endforeach()
endforeach()

# The Windows images, built beside this folder by ./build.sh build.
add_test(NAME stub_images_size_subsystem_imports_signatures
  COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/check-images.py
          ${CMAKE_BINARY_DIR}/../win32/sfx32.exe ${CMAKE_BINARY_DIR}/../win64/sfx64.exe)

# Every command the README and docs/ show, run against a fresh install of this
# build (needs the Windows builds beside it, as the install does).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME readme_commands COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/readme/run.py ${CMAKE_BINARY_DIR})
  set_tests_properties(readme_commands PROPERTIES TIMEOUT 600)
endif()

# The GUI scenarios, natively on the stand-in (tests/wine/run.sh runs them on Wine too).
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/scenarios/CMakeLists.txt)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/scenarios ${CMAKE_BINARY_DIR}/scenarios)
endif()
