# The export engine: clips through the reader, the filter chain and the audio
# path on an event thread of its own.
set(WREX_ENGINE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(WREX_ENGINE_SOURCES render_exporter2.cc render_exporter2_audio.cc render_exporter2_force.cc
  render_exporter2_start.cc render_exporter2_loop.cc render_exporter2_cutscene.cc)
list(TRANSFORM WREX_ENGINE_SOURCES PREPEND ${WREX_ENGINE_DIR}/)
add_library(wrex_render_exporter STATIC ${WREX_ENGINE_SOURCES})
target_include_directories(wrex_render_exporter PUBLIC ${WREX_ENGINE_DIR})
target_link_libraries(wrex_render_exporter PUBLIC wrex_render_export wrex_reader wrex_writer wrex_audio wrex_export_filter
  wrex_cutscene wrex_frame_mapper wrex_render_filter wrex_export_render wrex_plane_post_render wrex_render_notifier kovmedia_eventloop llog)

if(EXISTS ${WREX_ENGINE_DIR}/tests/render_exporter2_test.cc)
  zor_add_test(wrex_render_exporter_test
    SOURCES ${WREX_ENGINE_DIR}/tests/render_exporter2_test.cc ${WREX_ENGINE_DIR}/tests/engine_fixtures.cc
    LIBS wrex_render_exporter ffmpeg_test_fixture kovmedia_avtoolbox_test_support)
endif()

# Whole exports through the renderers, under the GL tests' own X server.
if(EXISTS ${WREX_ENGINE_DIR}/tests/render_exporter2_road_test.cc AND TARGET wrex_export_filter_test_support)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Gui)
  find_package(nlohmann_json 3.2 REQUIRED)
  set(WREX_ENGINE_GL_TESTS ${CMAKE_SOURCE_DIR}/deps/duna/kovtorvik/tests)
  zor_add_test(wrex_render_exporter_road_test
    SOURCES ${WREX_ENGINE_DIR}/tests/render_exporter2_road_test.cc ${WREX_ENGINE_DIR}/tests/engine_fixtures.cc
      ${WREX_ENGINE_DIR}/Writer/tests/writer_probe.cc $<TARGET_OBJECTS:kovtorvik_gl_test_env>
    LIBS kovtorvik_gfx_draw wrex_render_exporter wrex_export_filter_test_support ffmpeg_test_fixture zor_test_x_server Qt5::Gui
      nlohmann_json::nlohmann_json)
  target_include_directories(wrex_render_exporter_road_test PRIVATE ${WREX_ENGINE_GL_TESTS}
    ${WREX_ENGINE_DIR}/Writer/tests)
endif()

# Speed of whole exports against ffmpeg; built, not run by CTest.
if(EXISTS ${WREX_ENGINE_DIR}/benchmark/render_exporter2_benchmark.cc AND TARGET zor_test_x_server)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Gui)
  add_executable(wrex_render_exporter2_benchmark ${WREX_ENGINE_DIR}/benchmark/render_exporter2_benchmark.cc
    $<TARGET_OBJECTS:kovtorvik_gl_test_env>)
  target_include_directories(wrex_render_exporter2_benchmark PRIVATE ${CMAKE_SOURCE_DIR}/deps/duna/kovtorvik/tests)
  target_link_libraries(wrex_render_exporter2_benchmark PRIVATE kovtorvik_gfx_draw wrex_render_exporter repair_file_exporter ffmpeg_test_fixture
    kovrender_stitch_rig kovrender_source_test_support trailerkit_metadata zor_test_x_server Qt5::Gui GTest::gtest GTest::gtest_main Threads::Threads
    repair_model repair_render)
  # The Qt keywords its metadata headers bring must not reach the GL sources of a batch.
  set_source_files_properties(${WREX_ENGINE_DIR}/benchmark/render_exporter2_benchmark.cc
    TARGET_DIRECTORY wrex_render_exporter2_benchmark PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
