# The tests that run threads of ours, which ThreadSanitizer watches in test.sh's threaded stage: in
# a DEMO_TSAN build each is registered once more under the ctest label `threaded` (and the name
# prefix "threaded."), so `ctest -L threaded` runs just them, and the target `threaded_tests`
# builds just the programs they need. A test that runs threads of ours belongs here:
#   demo_threaded_tests(LAYER layer FILTER gtest-filter [NEEDS target...])
# LAYER names the test program (test_<layer>), FILTER picks its tests as --gtest_filter does, and
# NEEDS the targets the tests run (the program, its data).
add_custom_target(threaded_tests)

function(demo_threaded_tests)
  cmake_parse_arguments(PARSE_ARGV 0 THREADED "" "LAYER;FILTER" "NEEDS")
  math(EXPR timeout "${DEMO_TEST_TIMEOUT_${THREADED_LAYER}} * ${demo_timeout_scale}")
  gtest_discover_tests(test_${THREADED_LAYER} TEST_FILTER "${THREADED_FILTER}" TEST_PREFIX "threaded."
    DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_BINARY_DIR} PROPERTIES LABELS threaded TIMEOUT ${timeout})
  add_dependencies(threaded_tests test_${THREADED_LAYER} ${THREADED_NEEDS})
endfunction()

# The kit's real-time player (its thread, timer and sync delivery against a device's pulls), and
# the kit's library with two handles on two threads.
demo_threaded_tests(LAYER kit FILTER "RealtimeKit.*:XmkitThreaded.*")
# The window's thread (SDL's dummy video driver) and SDL's audio callback (its dummy driver).
demo_threaded_tests(LAYER host FILTER "SdlWindowThread.*:SdlAudioDevice.*")
# The whole program in a window in real time (Xvfb, dummy audio): the window's thread, the kit's,
# the audio callback and the stop signals together, to the end, through a pause, from a seek.
demo_threaded_tests(LAYER core NEEDS afterglow data
  FILTER "ShowInAWindow.PlaysFastlaneToItsEndInRealTime:PlayerWindow.EveryStopEndsAPausedShowAsAUserBreak:ShowSeek.InAWindowTheSoundFromTheSeekTimeIsTheWholeRunsSound")
# The recorder's stages at a chosen size: the show's thread, the workers, the readers of the
# encoders' streams and the joiner's feed, with a stand-in ffmpeg that fails, hangs or ends early.
demo_threaded_tests(LAYER host FILTER "EncodedRecordingEnds.AtAChosenSize*")
