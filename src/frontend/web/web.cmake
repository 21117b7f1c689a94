# The WebAssembly build (emcmake cmake ...): the show's layers and the browser's front end, into
# ntcarn.js and ntcarn.wasm with the bundled music.dat inside. No SDL, libpng or libsndfile: the
# page draws on a canvas and plays through WebAudio.
#
# The show waits inside its own loops; Asyncify lets each wait hand the page's thread back to the
# browser and resume later, so the build runs from any static web server (no worker threads,
# no cross-origin isolation headers).

add_compile_options(-fexceptions)

ntcarn_layer(ntcarn_machine src/machine)
ntcarn_layer(ntcarn_gfx src/gfx PUBLIC ntcarn_machine)
ntcarn_layer(ntcarn_sound src/sound PUBLIC ntcarn_machine)
ntcarn_layer(ntcarn_scenes src/scenes PUBLIC ntcarn_gfx)
ntcarn_layer(ntcarn_show src/show PUBLIC ntcarn_machine PRIVATE ntcarn_scenes ntcarn_sound)
add_library(ntcarn_app STATIC src/app/program.cpp)
ntcarn_expose_headers(ntcarn_app src/app)
target_link_libraries(ntcarn_app PUBLIC ntcarn_machine PRIVATE ntcarn_show)

# CLI11 is header-only; the compiler sees it alone, not the rest of the host's /usr/include.
find_path(CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
file(CREATE_LINK ${CLI11_HEADERS}/CLI ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)

# The front-end parts a page shares with the window and headless runs, and the page's own.
file(GLOB web_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/frontend/web/*.cpp)
set(shared_frontend_sources monitor.cpp terminal_panel.cpp options.cpp frame_list.cpp
    clock_stepped_audio_out.cpp cli/numbers.cpp cli/command_line.cpp files/output_file.cpp
    record/record_settings.cpp)
list(TRANSFORM shared_frontend_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/src/frontend/)
add_library(ntcarn_web STATIC ${shared_frontend_sources} ${web_sources})
ntcarn_expose_headers(ntcarn_web src/frontend)
target_include_directories(ntcarn_web SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/cli11)
target_link_libraries(ntcarn_web PUBLIC ntcarn_machine PRIVATE ntcarn_version)

add_executable(ntcarn_web_app src/app/web_main.cpp)
set_target_properties(ntcarn_web_app PROPERTIES OUTPUT_NAME ntcarn SUFFIX .js)
target_link_libraries(ntcarn_web_app PRIVATE ntcarn_app ntcarn_web)
target_link_options(ntcarn_web_app PRIVATE
  -fexceptions
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0
  -sEXPORTED_RUNTIME_METHODS=callMain,FS
  "-sEXPORTED_FUNCTIONS=_main,_ntcarn_web_key,_ntcarn_web_present,_ntcarn_web_in_dialogue,_ntcarn_web_audio_render"
  --embed-file ${CMAKE_CURRENT_SOURCE_DIR}/assets/music.dat@/music.dat)
