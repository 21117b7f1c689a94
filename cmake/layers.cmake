# The layers, bottom up: one static library per folder of src/, each taking every source file of
# its folder, so a new file needs no edit here. The native build and the browser build
# (src/frontend/web/web.cmake) both read this list; the browser stops after the layers a page can
# use. Dependencies point one way:
#
#   machine
#   gfx -> machine            sound -> machine
#   scenes -> gfx             show -> scenes + sound
#   files -> machine          cli (none)
#   music -> sound (files)                           the converter and the image checks
#   core -> machine (cli, files)                     what every front end shares
#   app -> show (program), music (--music)
#   record -> core, files     live -> core           (native only from here)
#   modules -> core (files)
#   outputs -> core, files (modules)                 headless -> core (outputs)
#   window -> core (live, outputs)                   tty -> core (live, outputs)
#
# A layer sees only its own headers and those of the layers it links: each one's include folder
# (under the build folder) holds a link to its own source folder alone, so an #include that
# reaches past the arrows does not compile.

# ntcarn_vectorize(files...): GCC's -O3 for files whose loops -O2 leaves scalar, where they are
# most of a run's time. Added to the files' own options, never in their place: the page's build
# gives some of the same files the commit's date and time (web.cmake) before it reads this list.
function(ntcarn_vectorize)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS
    "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-O3>")
endfunction()

ntcarn_layer(ntcarn_machine src/machine PUBLIC Threads::Threads)
ntcarn_layer(ntcarn_gfx src/gfx PUBLIC ntcarn_machine)
ntcarn_layer(ntcarn_sound src/sound PUBLIC ntcarn_machine)
# The mixer's and the output stage's per-sample loops are most of a render's time; at -O2 GCC
# leaves them scalar (its cheapest vectorizing model refuses loops of unknown length). Integer
# arithmetic only, so the output is the same bit for bit.
ntcarn_vectorize(src/sound/mixer.cpp src/sound/devices/output_stage.cpp)
# The scenes' per-pixel loops (the credits' blur, part two's stamps, part three's plasma and its
# textured letters) run over rows whose length GCC's -O2 does not know, and it leaves them scalar
# there. -O3 changes no arithmetic (no fast-math, no fused multiply-add on the baseline x86-64),
# so the frames are the same byte for byte.
ntcarn_vectorize(src/scenes/part1/credits.cpp src/scenes/part2/part2.cpp src/scenes/part3/part3.cpp
  src/gfx/text.cpp)
ntcarn_layer(ntcarn_scenes src/scenes PUBLIC ntcarn_gfx)
ntcarn_layer(ntcarn_show src/show PUBLIC ntcarn_machine PRIVATE ntcarn_scenes ntcarn_sound)

# The files a run writes, whole or not at all; no library beside the machine's, so that the music
# tool can be linked without the front ends' libraries.
ntcarn_layer(ntcarn_files src/frontend/files PUBLIC ntcarn_machine
  NATIVE_ONLY stop_signals.cpp)  # a page has no signals
# The command line: the parser and its help, and numbers read strictly; shared with the music
# tools. The parser is the one unit that compiles CLI11, a large header that is slow to compile.
ntcarn_layer(ntcarn_cli src/frontend/cli PRIVATE CLI11::CLI11)
# Tracker modules into module images, and the checks made on an image with the kit's own loader:
# shared by ntcarn-music, the page's music choice and the show's --music.
ntcarn_layer(ntcarn_music src/music PUBLIC ntcarn_sound PRIVATE ntcarn_files)
# What every front end shares: the options and which front end takes each, the monitor, the
# picture rule, the frame lists.
ntcarn_layer(ntcarn_core src/frontend/core PUBLIC ntcarn_machine
  PRIVATE ntcarn_cli ntcarn_files ntcarn_version)

# The program a front end runs (show control behind machine::Program).
add_library(ntcarn_app STATIC src/app/program.cpp)
ntcarn_expose_headers(ntcarn_app src/app)
target_link_libraries(ntcarn_app PUBLIC ntcarn_machine PRIVATE ntcarn_music ntcarn_show ntcarn_sound)

if(EMSCRIPTEN)
  return()  # the page brings its own front end
endif()

# Opening the program's modules (the live front ends, the recorder) when a run needs them.
ntcarn_layer(ntcarn_modules src/frontend/modules PUBLIC ntcarn_core
  PRIVATE ntcarn_files ${CMAKE_DL_LIBS})
# What a run writes (captures, trace, sound, video), attached to a run as one set; the video
# through the recorder module.
ntcarn_layer(ntcarn_outputs src/frontend/outputs PUBLIC ntcarn_core ntcarn_files
  PRIVATE ntcarn_modules PNG::PNG)
# Real time with the host's sound, for every front end that shows the show as it plays.
ntcarn_layer(ntcarn_live src/frontend/live PUBLIC ntcarn_core PkgConfig::SDL2)
# The video recorder. Its blend of two show frames into each output frame is a loop over every
# byte of a large picture that GCC vectorizes only at -O3, as the sound loops above.
ntcarn_layer(ntcarn_record src/frontend/record PUBLIC ntcarn_core ntcarn_files
  PRIVATE PkgConfig::LIBAV)
ntcarn_vectorize(src/frontend/record/recorder.cpp)
# The front ends.
ntcarn_layer(ntcarn_headless src/frontend/headless PUBLIC ntcarn_core PRIVATE ntcarn_outputs)
ntcarn_layer(ntcarn_window src/frontend/window PUBLIC ntcarn_core PRIVATE ntcarn_live ntcarn_outputs)
ntcarn_layer(ntcarn_tty src/frontend/tty PUBLIC ntcarn_core
  PRIVATE ntcarn_live ntcarn_outputs PkgConfig::TINFO)
if(SIXEL_FOUND)
  target_link_libraries(ntcarn_tty PRIVATE PkgConfig::SIXEL)
  target_compile_definitions(ntcarn_tty PRIVATE NTCARN_HAVE_SIXEL=1)
endif()
# These go into the program's modules (CMakeLists.txt) as well as into the tests.
set_target_properties(ntcarn_live ntcarn_window ntcarn_tty ntcarn_record PROPERTIES
  POSITION_INDEPENDENT_CODE ON)
