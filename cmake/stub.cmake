# The Windows stub: no C runtime, no exceptions, no RTTI, entry point SFX,
# padded to exactly SFX_STUB_SIZE bytes.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(stub_name sfx64)
  set(entry SFX)
else()
  set(stub_name sfx32)
  set(entry _SFX)
endif()

set(stub_resources)
if(EXISTS ${CMAKE_SOURCE_DIR}/ui/resources/sfx.rc)
  set(stub_resources ${CMAKE_SOURCE_DIR}/ui/resources/sfx.rc)
  # windres reports no dependencies: the files the script takes in are named here.
  set_source_files_properties(${stub_resources} PROPERTIES OBJECT_DEPENDS
    "${CMAKE_SOURCE_DIR}/ui/resources/dialogs.def;${CMAKE_SOURCE_DIR}/ui/resources/sfx.manifest;${CMAKE_SOURCE_DIR}/ui/resources/mnicon.ico")
endif()

add_executable(${stub_name} WIN32 ${SFX_SOURCES} ${stub_resources})
target_include_directories(${stub_name} PRIVATE ${CMAKE_SOURCE_DIR})
include(${CMAKE_SOURCE_DIR}/cmake/stubflags.cmake)
target_compile_options(${stub_name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${SFX_STUB_CXX_OPTIONS}>)
foreach(room IN LISTS SFX_STUB_SMALL_ROOMS)
  file(GLOB small_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${room}/*.cpp)
  set_property(SOURCE ${small_sources} APPEND PROPERTY COMPILE_OPTIONS ${SFX_STUB_SMALL_OPTIONS})
endforeach()
foreach(source IN LISTS SFX_STUB_FAST_SOURCES)
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/${source} APPEND PROPERTY COMPILE_OPTIONS ${SFX_STUB_FAST_OPTIONS})
endforeach()
target_compile_options(${stub_name} PRIVATE ${SFX_STUB_BSS_OPTIONS})
target_link_options(${stub_name} PRIVATE
  -nostdlib -nostartfiles -mwindows -s -Wl,--gc-sections -Wl,-e,${entry}
  -Wl,--no-insert-timestamp)
# The read-only data in .text: the layout is in the script (see there).
target_link_options(${stub_name} PRIVATE -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/stub.ld)
set_target_properties(${stub_name} PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/stub.ld)
target_link_libraries(${stub_name} PRIVATE kernel32 user32 gdi32 shell32 advapi32 gcc)
set_target_properties(${stub_name} PROPERTIES OUTPUT_NAME ${stub_name} SUFFIX .exe
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_command(TARGET ${stub_name} POST_BUILD
  COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/pad-image.py $<TARGET_FILE:${stub_name}> ${SFX_STUB_SIZE}
  VERBATIM)

# Test programs that run under Wine beside the stub, in both builds: each
# stub is played by the robot of its own width (tests/robot/CMakeLists.txt).
file(GLOB wine_tools CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/robot/CMakeLists.txt)
if(wine_tools)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/robot ${CMAKE_BINARY_DIR}/robot)
endif()
file(GLOB tool_dirs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*/CMakeLists.txt)
foreach(tool IN LISTS tool_dirs)
  get_filename_component(dir ${tool} DIRECTORY)
  get_filename_component(name ${dir} NAME)
  add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/tools/${name})
endforeach()
