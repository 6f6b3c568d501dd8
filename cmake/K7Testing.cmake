# k7_add_qtest(<name> SOURCES <files...> LIBS <targets...>)
# One QtTest executable registered with ctest. Every test gets its own root folder and
# its own per-user config folder under the build tree, so tests never touch the real
# $HOME/K7Driver nor each other's files, and can run in parallel.
function(k7_add_qtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    add_test(NAME ${name} COMMAND ${name})
    set(sandbox ${CMAKE_BINARY_DIR}/test-sandbox/${name})
    # In the i386 build a test that starts one of our programs must start it through the
    # same emulator that runs the test itself (the kernel cannot run i386 code here).
    string(REPLACE ";" " " emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 300
        ENVIRONMENT "K7DRIVER_ROOT=${sandbox}/root;XDG_CONFIG_HOME=${sandbox}/config;K7_TEST_SANDBOX=${sandbox};K7_SOURCE_DIR=${PROJECT_SOURCE_DIR};K7_BINARY_DIR=${CMAKE_BINARY_DIR};QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;K7_TEST_EMULATOR=${emulator}")
endfunction()

# Every tst_<unit>.cpp in the calling folder becomes the test <prefix>_<unit>.
function(k7_add_qtests_in_folder prefix)
    cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(src ${tests})
        get_filename_component(unit ${src} NAME_WE)
        string(REGEX REPLACE "^tst_" "" unit ${unit})
        k7_add_qtest(${prefix}_${unit} SOURCES ${src} LIBS ${T_LIBS})
    endforeach()
endfunction()
