# Shared compiler settings for our own code: every target of the project links
# caixing_settings; third-party code never sees these flags.
add_library(caixing_settings INTERFACE)
target_compile_features(caixing_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(caixing_settings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Werror>
    # GCC 12 at -O3 reports overlaps inside std::string's own inlined copies
    # (a false positive of -Wrestrict); the warning stays on for other builds.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-restrict>)
target_include_directories(caixing_settings INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(caixing_settings INTERFACE CAIXING_VERSION="${PROJECT_VERSION}")

if(CAIXING_SANITIZE STREQUAL "address")
    set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(CAIXING_SANITIZE STREQUAL "thread")
    set(_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT CAIXING_SANITIZE STREQUAL "")
    message(FATAL_ERROR "CAIXING_SANITIZE must be empty, address or thread")
endif()
if(_san)
    # Applied to everything we compile and link, so tests and libraries agree.
    add_compile_options(${_san})
    add_link_options(${_san})
endif()

# caixing_portable_marker(): a build tree keeps the program's files beside its
# executables (platform/run_folders.h); an installed program does not get the marker.
function(caixing_portable_marker)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/caixing.portable
         "caixing keeps its settings and data beside the programs of this folder.\n")
endfunction()

# caixing_library(name SOURCES ... [PUBLIC ...] [PRIVATE ...]): one static library per
# folder of src/. PUBLIC names what the library's own headers need (its users get it
# too); PRIVATE what only its sources use. A third-party library stays PRIVATE unless
# a header of the library includes it, so its include paths and definitions never
# reach the layers above.
function(caixing_library name)
    cmake_parse_arguments(A "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    if(A_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "caixing_library(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
    endif()
    add_library(caixing_${name} STATIC ${A_SOURCES})
    target_link_libraries(caixing_${name} PUBLIC caixing_settings ${A_PUBLIC} PRIVATE ${A_PRIVATE})
endfunction()

# caixing_test(name SOURCES ... DEPS ... [LABELS ...]): one GoogleTest executable, one CTest entry,
# linked with the shared test helpers of tests/support.
function(caixing_test name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE caixing_settings ${A_DEPS} caixing_test_support
        GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE CAIXING_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT 600)
endfunction()
