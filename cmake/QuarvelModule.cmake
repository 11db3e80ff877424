# quarvel_add_module(<target> DIRS <dir>... [DEPS <lib>...] [EXCLUDE <file>...])
#
# One library per subsystem. Sources are globbed from the listed folders so that
# a new module file needs no build edit; a folder without sources yet gives an
# interface library, so dependants link the same way either way.
function(quarvel_add_module target)
    cmake_parse_arguments(M "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
    set(sources "")
    foreach(dir IN LISTS M_DIRS)
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
        list(APPEND sources ${found})
    endforeach()
    foreach(ex IN LISTS M_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "/${ex}$")
    endforeach()
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${M_DEPS} Threads::Threads)
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${M_DEPS} Threads::Threads)
    endif()
endfunction()

# The sanitizer builds. A variant library links one of these PUBLIC, so a test
# that links the variant is compiled and linked the same way. UBSan stops at
# its first report in every such build, so undefined behaviour fails the test.
# They are compiled at -O1 with line tables: enough for the sanitizers' stack
# traces, and less than half the compile time of -O2 with full debug info. A
# test's own code (target property QUARVEL_TEST_CODE) is compiled at -Og, as
# in the other builds of the tests.
set(quarvel_sanitizer_optimisation $<IF:$<BOOL:$<TARGET_PROPERTY:QUARVEL_TEST_CODE>>,-Og,-O1>)
add_library(quarvel_asan INTERFACE)
target_compile_options(quarvel_asan INTERFACE ${quarvel_sanitizer_optimisation} -g1
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(quarvel_asan INTERFACE -fsanitize=address,undefined)
add_library(quarvel_tsan INTERFACE)
target_compile_options(quarvel_tsan INTERFACE ${quarvel_sanitizer_optimisation} -g1 -fsanitize=thread
    -fno-omit-frame-pointer)
target_link_options(quarvel_tsan INTERFACE -fsanitize=thread)

# quarvel_add_variants(<library> <asan|tsan>...)
#
# The library's sources once more as <library>_asan or <library>_tsan, linked
# with the same variant of each library it links where there is one. Each
# layer is thus built at most once per sanitizer, and only the layers a
# sanitizer test uses get a variant. Call it after the variants of the
# layers below.
function(quarvel_add_variants target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(deps ${target} LINK_LIBRARIES)
    get_target_property(defs ${target} COMPILE_DEFINITIONS)
    get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(unity ${target} UNITY_BUILD)
    set(absolute "")
    foreach(source IN LISTS sources)
        if(NOT IS_ABSOLUTE ${source})
            set(source ${dir}/${source})
        endif()
        list(APPEND absolute ${source})
    endforeach()
    foreach(kind IN LISTS ARGN)
        set(variant ${target}_${kind})
        add_library(${variant} STATIC ${absolute})
        set_target_properties(${variant} PROPERTIES UNITY_BUILD ${unity})
        target_include_directories(${variant} PUBLIC ${includes})
        if(defs)
            target_compile_definitions(${variant} PRIVATE ${defs})
        endif()
        set(variant_deps "")
        foreach(dep IN LISTS deps)
            if(TARGET ${dep}_${kind})
                list(APPEND variant_deps ${dep}_${kind})
            elseif(dep)
                list(APPEND variant_deps ${dep})
            endif()
        endforeach()
        target_link_libraries(${variant} PUBLIC ${variant_deps} quarvel_${kind})
    endforeach()
endfunction()
