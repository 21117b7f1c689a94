# The WebAssembly build (emcmake cmake ...): the show's layers and the browser's front end, into
# ntcarn.js and ntcarn.wasm with the bundled music.dat inside. No SDL, libpng or libsndfile: the
# page draws on a canvas and plays through WebAudio.
#
# The show waits inside its own loops; Asyncify lets each wait hand the page's thread back to the
# browser and resume later, so the build runs from any static web server (no worker threads,
# no cross-origin isolation headers).

add_compile_options(-fexceptions)
# WebAssembly SIMD, which every current browser runs: the compiler vectorises the loops it
# vectorises natively with SSE2 (the scenes' rows, the mixer's runs, the picture's enlargement).
add_compile_options(-msimd128)
# Paths inside the build (assertion texts, debug names) as the source tree gives them, not where
# it was checked out: two builds of one commit give the same bytes wherever they are made.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
# The show's build report prints each module's build date and time (__DATE__, __TIME__). This
# compiler does not take them from SOURCE_DATE_EPOCH itself, so the files that use them are given
# that moment (scripts/build-web.sh sets the commit's time): a build of a commit reports the
# commit's time, wherever and whenever it is made. Only those files see the definitions, so a new
# commit recompiles them alone.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP build_month "%b" UTC)
  string(TIMESTAMP build_day "%d" UTC)
  string(TIMESTAMP build_year_time "%Y;%H:%M:%S" UTC)
  list(GET build_year_time 0 build_year)
  list(GET build_year_time 1 build_time)
  string(REGEX REPLACE "^0" " " build_day "${build_day}")  # "Jun  9 1996", as the compiler writes it
  file(GLOB_RECURSE dated_sources ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  foreach(source ${dated_sources})
    file(STRINGS ${source} uses_time REGEX "__DATE__|__TIME__")
    if(uses_time)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -Wno-builtin-macro-redefined
        "-D__DATE__=\"${build_month} ${build_day} ${build_year}\"" "-D__TIME__=\"${build_time}\"")
    endif()
  endforeach()
endif()

# CLI11 is header-only; the compiler sees it alone, not the rest of the host's /usr/include. The
# page has no threads of its own: the layers' thread library is an empty one.
find_path(CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
file(CREATE_LINK ${CLI11_HEADERS}/CLI ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/cli11)
add_library(Threads::Threads INTERFACE IMPORTED)

include(cmake/layers.cmake)

# The browser's front end. Its music choice converts and checks a visitor's file the moment it is
# chosen, with the converter and the checks that ntcarn-music uses.
ntcarn_layer(ntcarn_web src/frontend/web PUBLIC ntcarn_core PRIVATE ntcarn_files ntcarn_music ntcarn_version)


# Asyncify instruments only the functions that can be on the stack when the show waits: the
# program from main down through the show, its scenes, the drawing helpers that wait, the
# machine's waits and the sound setup's questions, with the callers in between (std::function,
# the dynCall stubs that exceptions call through, the rehearsal that finds the scenes for the
# timeline on a clock that lets the page in). Left to itself it counts every indirect call
# and every call that can throw as one that may wait, and instruments nearly everything: the
# mixer, the converter and the library, a sixth of the program's bytes and some of its speed.
# A function missing from the list breaks the show the first time it waits under it, so the
# list names whole namespaces rather than single functions.
add_executable(ntcarn_web_app src/app/web_main.cpp)
set_target_properties(ntcarn_web_app PROPERTIES OUTPUT_NAME ntcarn SUFFIX .js)
target_link_libraries(ntcarn_web_app PRIVATE ntcarn_app ntcarn_core ntcarn_web)
target_link_options(ntcarn_web_app PRIVATE
  -fexceptions
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sASYNCIFY_ONLY=@${CMAKE_CURRENT_SOURCE_DIR}/src/frontend/web/asyncify-only.json
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0
  -sEXPORTED_RUNTIME_METHODS=callMain,FS,UTF8ToString
  "-sEXPORTED_FUNCTIONS=_main,_ntcarn_web_key,_ntcarn_web_present,_ntcarn_web_present_smooth,_ntcarn_web_in_dialogue,_ntcarn_web_audio_render,_ntcarn_web_judge_music,_ntcarn_web_picture_place,_ntcarn_web_rule_picture,_ntcarn_web_redraw,_ntcarn_web_set_look,_ntcarn_web_move,_ntcarn_web_control,_ntcarn_web_paused,_ntcarn_web_here,_ntcarn_web_seconds,_ntcarn_web_scene_at,_ntcarn_web_status,_ntcarn_web_snapshot,_ntcarn_web_snapshot_png,_malloc,_free"
  --embed-file ${CMAKE_CURRENT_SOURCE_DIR}/assets/music.dat@/music.dat)
set_property(TARGET ntcarn_web_app APPEND PROPERTY LINK_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/src/frontend/web/asyncify-only.json)
