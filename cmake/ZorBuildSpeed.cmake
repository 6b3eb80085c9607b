# Build speed for every target of the tree, applied in one pass after the
# components are added, so a new library or test gets it without lines of its own:
#   - unity builds (ZOR_UNITY, on by default): a target's sources compile in
#     batches of ZOR_UNITY_BATCH; targets or files that cannot share a batch are
#     listed below. The batch files are written here, not by CMake's UNITY_BUILD,
#     and include their sources by paths relative to themselves, so a clone of
#     the tree at another path compiles the same text and ccache serves it. In Qt
#     targets the batched sources stay listed as header-only files, for the moc
#     step to scan;
#   - line tables only (-g1) for everything in RelWithDebInfo builds (the default),
#     for test code (targets below a tests/ folder) in Debug builds, and for
#     everything in the sanitizer and fuzz builds: enough for file:line in
#     failures, crash reports and sanitizer reports, at a fifth to a half less
#     compile time than -g;
#   - -O0 for the test executables' own code in RelWithDebInfo and Release builds
#     (libraries and benchmarks keep the build type's level; the executables whose cases do
#     heavy work themselves, listed below, keep -O1), and -O1 for everything else in the
#     sanitizer and fuzz builds;
#   - GCC's garbage collector started at 384 MB of heap rather than 128 MB;
#   - lld as the linker when the compiler can use it, and binaries without the units'
#     debug sections when ZOR_LINK_DEBUG_INFO is off (scripts/test);
#   - in a build with both ZOR_SANITIZE and ZOR_FUZZ, fuzzer coverage only for the
#     libraries the fuzz targets link, so the sanitizer tests run uninstrumented
#     elsewhere while the fuzzers share the same objects.
#   - precompiled headers (ZOR_PCH, on by default) for the heavy third-party headers:
#     GoogleTest and OpenCV's core. A target whose own sources include
#     some of them reuses the one precompiled header of its group (test executables or
#     libraries, and the set of those headers), built once by a target of its own with
#     the group's flags, so a test of one or two batches gains as much as a library of
#     many. Sources with flags of their own, targets with definitions that shape those
#     headers (EIGEN_, CV_, GTEST_, QT_ beyond the Qt modules' own) and, in the fuzz
#     build, the targets with fuzzer coverage compile without it.

option(ZOR_UNITY "Compile each target's sources in unity batches" ON)
set(ZOR_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")

# Targets built without unity batches: generated protobuf sources share file-local names.
set(ZOR_UNITY_EXCLUDE_TARGETS
  trailerkit_proto
)
# Sources kept out of the unity batches, as <target>:<path from the top of the tree>.
set(ZOR_UNITY_EXCLUDE_SOURCES
  zor_videotoolbox:platform/videotoolbox/src/vt_compression.c
  lumo_image_view_test:deps/lumo/tests/flow/block_flow/image_view_test.cc
  kovmedia_asset:deps/duna/kovmedia/src/asset/media_asset.cc
  kovmedia_avtoolbox_cache_test:deps/duna/kovmedia/tests/av_toolbox/iosource/source_chain_test.cc
  kovmedia_codec:deps/duna/kovmedia/src/codec/ffmpeg_decoder.cc
  trailerkit_trailer_test:deps/duna/TrailerKit/tests/trailer/v2_trailer_test.cc
  trailerkit_trailer_test:deps/duna/TrailerKit/tests/trailer/io_tool_test.cc
  offset_test:deps/duna/offset/tests/stereo_convert_test.cc
  zor_offset:deps/duna/offset/src/offset_writer.cc
  lumo_flow:deps/lumo/modules/flow/fds_flow/fds_flow.cc
  lumo_hpc_test:deps/lumo/tests/hpc/metal/pixel_buffer_test.cc
  trailerkit_trailer_test:deps/duna/TrailerKit/tests/trailer/failing_source_test.cc
  trailerkit_trailer_test:deps/duna/TrailerKit/tests/trailer/damaged_trailer_test.cc
  zorva_view_model_test:app/tests/view_model/footage_usage_test.cc
  kovrender_source:deps/duna/KOVRender/Source/src/video_asset.cc
  kovrender_source:deps/duna/KOVRender/Source/src/image_asset.cc
  kovrender_source_test:deps/duna/KOVRender/Source/tests/image_asset_test.cc
  kovrender_stabilization_test:deps/duna/KOVRender/Stabilization/tests/sequence_stabilizer_test.cc
  zor_offset:deps/duna/offset/src/zorvalen_lens_table.cc
  lumo_cvt_color:deps/lumo/modules/Utils/cvt_color/cvt_yuv_to_rgb.cc
  lumo_flow:deps/lumo/modules/flow/ods_flow/ods_flow.cc
  lumo_flow_test:deps/lumo/tests/flow/fds_flow/fds_flow_test.cc
  steadyrig:deps/steadyrig/src/gravity_direction.cc
  wrex_frame_export:deps/wrex/Src/Media/FrameExport/frame_reader_internal.cc
  wrex_frame_export_test:deps/wrex/Src/Media/FrameExport/tests/frame_reader_internal_test.cc
  wrex_frame_export_test:deps/wrex/Src/Media/FrameExport/tests/frame_exporter_test.cc
  wrex_audio_test:deps/wrex/Src/Media/RenderExport/Audio/tests/audio_export_mixer_test.cc
  wrex_audio_test:deps/wrex/Src/Media/RenderExport/Audio/tests/audio_export_test.cc
  wrex_reader:deps/wrex/Src/Media/RenderExport/Reader/media_frame_reader_internal.cc
  repair_translation_test:src/tests/module/translation/packages_test.cc
  kovtorvik_gl:deps/duna/kovtorvik/code/Modules/Gfx/private/gl/gfxLoaderLookup.cc
  kovtorvik_gl:deps/duna/kovtorvik/code/Modules/Gfx/private/qt/qtDisplayMgr.cc
  kovtorvik_platform:deps/duna/kovtorvik/code/Modules/Core/private/qt/glQtBridge.cc
  kovtorvik_gl_test:deps/duna/kovtorvik/tests/Gfx/private/qt/qt_display_mgr_test.cc
  kovtorvik_gl_test:deps/duna/kovtorvik/tests/Gfx/private/gl/gfx_loader_test.cc
  kovtorvik_gfx_test:deps/duna/kovtorvik/tests/Core/private/qt/gl_qt_bridge_test.cc
)

# Qt's test module defines QT_TESTCASE_BUILDDIR as the build folder's path, for
# QFINDTESTDATA and QTEST_MAIN, which the tree does not use. Left in, each Qt test unit
# differs between clones and ccache serves none of them. The module is found here, above
# the components, so their own finds take this target as it is.
find_package(Qt5 5.15 QUIET COMPONENTS Test)
if(TARGET Qt5::Test)
  get_target_property(_zor_qt_test_defs Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
  if(_zor_qt_test_defs)
    list(FILTER _zor_qt_test_defs EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
    set_property(TARGET Qt5::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS "${_zor_qt_test_defs}")
  endif()
endif()

# ZOR_PCH is set beside the ccache launcher, which needs to know of it.
set(ZOR_PCH_MIN_UNITS 12 CACHE STRING "Fewest compile units a precompiled header is built for")
if(ZOR_PCH)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The header by the driver's -include-pch alone (CMake's own flags pass it and the header's
    # text through -Xclang): ccache rewrites that path relative to the tree, so a unit's hash
    # holds no clone's path.
    set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE>)
  endif()
  find_path(ZOR_PCH_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
  find_package(Qt5 5.15 QUIET COMPONENTS Core)
  set(ZOR_PCH_HAVE_cv ${ZOR_PCH_OPENCV_INCLUDE_DIR})
  set(ZOR_PCH_HAVE_qt ${Qt5Core_FOUND})
endif()

include(CheckLinkerFlag)
find_program(ZOR_LLD ld.lld)
if(ZOR_LLD)
  check_linker_flag(CXX -fuse-ld=lld ZOR_HAVE_LLD)
  if(ZOR_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Off: binaries are linked without the units' debug sections, in half the time; the objects
# keep them, so ccache serves the same objects either way. scripts/test links so.
option(ZOR_LINK_DEBUG_INFO "Keep the compile units' debug sections in linked binaries" ON)
if(NOT ZOR_LINK_DEBUG_INFO)
  add_link_options(-Wl,--strip-debug)
endif()

# GCC collects its garbage each time its heap passes ggc-min-heapsize (128 MB at most by
# default): at 384 MB most units compile without a collection, in 8% less processor time for
# a fifth more memory. The code is the same.
add_compile_options($<$<OR:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<COMPILE_LANG_AND_ID:C,GNU>>:--param=ggc-min-heapsize=393216>)

# The optimisation level of the test executables' own code (cases, checks, gtest's templates):
# -O0, in a fifth less compile time than -O1 (under AddressSanitizer and UBSan, a half to two
# thirds less), and the sanitizers report at -O0 what they report at -O1. The libraries the
# cases call keep their level; the executables whose own code does heavy work are listed below.
set(_ZOR_TEST_OPT -O0)

if(ZOR_SANITIZE OR ZOR_FUZZ)
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
  # Instrumented code at -O1: a third less compile time than -O2 under AddressSanitizer, UBSan
  # and fuzzer coverage, and the level those tools are made for.
  add_compile_options($<$<CONFIG:RelWithDebInfo,Release>:-O1>)
else()
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# Every target defined in dir and below it.
function(_zor_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _zor_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The project's own library targets that target links, directly or through others.
function(_zor_linked_targets target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    get_target_property(type ${t} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(lib ${libs})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(NOT TARGET ${lib} OR lib IN_LIST seen)
        continue()
      endif()
      get_target_property(imported ${lib} IMPORTED)
      get_target_property(aliased ${lib} ALIASED_TARGET)
      if(aliased)
        set(lib ${aliased})
      endif()
      if(imported OR lib IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${lib})
      list(APPEND queue ${lib})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Compiled sources of target as absolute paths, in the target's order.
function(_zor_compiled_sources target out)
  get_target_property(srcdir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(list "")
  if(sources)
    foreach(s ${sources})
      if(s MATCHES "\\$<" OR NOT s MATCHES "\\.(c|cc|cpp|cxx)$")
        continue()
      endif()
      get_filename_component(abs "${s}" ABSOLUTE BASE_DIR "${srcdir}")
      list(APPEND list "${abs}")
    endforeach()
    list(REMOVE_DUPLICATES list)
  endif()
  set(${out} ${list} PARENT_SCOPE)
endfunction()

# True when Qt's moc or uic step reads target's sources: those stay in its sources.
function(_zor_qt_scanned target out)
  set(scanned FALSE)
  foreach(p AUTOMOC AUTOUIC)
    get_target_property(v ${target} ${p})
    if(v)
      set(scanned TRUE)
    endif()
  endforeach()
  set(${out} ${scanned} PARENT_SCOPE)
endfunction()

# True when another target of target's folder lists the source: a header-only mark,
# which holds for the whole folder, would take it from that target too.
function(_zor_source_shared target abs out)
  get_target_property(srcdir ${target} SOURCE_DIR)
  get_property(others DIRECTORY ${srcdir} PROPERTY BUILDSYSTEM_TARGETS)
  set(shared FALSE)
  foreach(o ${others})
    if(o STREQUAL target)
      continue()
    endif()
    get_target_property(type ${o} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    _zor_compiled_sources(${o} theirs)
    if(abs IN_LIST theirs)
      set(shared TRUE)
    endif()
  endforeach()
  set(${out} ${shared} PARENT_SCOPE)
endfunction()

# Writes target's unity batches, per language, in the target's source order, with every
# source CMake's unity build would batch (no per-source flags, not excluded), and puts
# them in the target's sources in place of what they include (in Qt targets, beside them,
# marked header-only).
function(_zor_write_batches target)
  get_target_property(bindir ${target} BINARY_DIR)
  get_target_property(srcdir ${target} SOURCE_DIR)
  set(udir ${bindir}/ZorUnity/${target})
  _zor_compiled_sources(${target} sources)
  _zor_qt_scanned(${target} qt)
  set(included "")
  set(files "")
  foreach(lang C CXX)
    set(batch "")
    set(n 0)
    foreach(abs ${sources})
      get_source_file_property(l "${abs}" TARGET_DIRECTORY ${target} LANGUAGE)
      if(NOT l)
        if(abs MATCHES "\\.c$")
          set(l C)
        else()
          set(l CXX)
        endif()
      endif()
      if(NOT l STREQUAL lang)
        continue()
      endif()
      set(skip FALSE)
      foreach(p SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                INCLUDE_DIRECTORIES)
        get_source_file_property(v "${abs}" TARGET_DIRECTORY ${target} ${p})
        if(v)
          set(skip TRUE)
        endif()
      endforeach()
      # Sources written into the build tree (build stamps, generated code) often hold the
      # clone's path or the time: they compile alone, so no batch misses the cache for them.
      string(FIND "${abs}" "${CMAKE_BINARY_DIR}/" at)
      if(at EQUAL 0)
        set(skip TRUE)
      endif()
      if(NOT skip AND qt)
        _zor_source_shared(${target} "${abs}" skip)
      endif()
      if(skip)
        continue()
      endif()
      list(APPEND batch "${abs}")
      list(APPEND included "${abs}")
      list(LENGTH batch size)
      if(size EQUAL ZOR_UNITY_BATCH)
        _zor_write_batch(${udir} ${lang} ${n} "${batch}" file)
        list(APPEND files ${file})
        math(EXPR n "${n} + 1")
        set(batch "")
      endif()
    endforeach()
    if(batch)
      _zor_write_batch(${udir} ${lang} ${n} "${batch}" file)
      list(APPEND files ${file})
    endif()
  endforeach()
  if(NOT files)
    return()
  endif()
  if(qt)
    set_source_files_properties(${included} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${files})
    return()
  endif()
  get_target_property(entries ${target} SOURCES)
  set(kept "")
  foreach(s ${entries})
    if(NOT s MATCHES "\\$<")
      get_filename_component(abs "${s}" ABSOLUTE BASE_DIR "${srcdir}")
      if(abs IN_LIST included)
        continue()
      endif()
    endif()
    list(APPEND kept "${s}")
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${files})
endfunction()

# One batch file, rewritten only when its text changes.
function(_zor_write_batch dir lang n sources out)
  if(lang STREQUAL "C")
    set(file ${dir}/unity_${n}_c.c)
  else()
    set(file ${dir}/unity_${n}_cxx.cxx)
  endif()
  set(text "/* unity batch */\n")
  foreach(abs ${sources})
    file(RELATIVE_PATH rel ${dir} "${abs}")
    string(APPEND text "\n#include \"${rel}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
  set(${out} ${file} PARENT_SCOPE)
endfunction()

# Test executables whose own code does the heavy work of their cases keep -O1: at -O0 they run
# for longer than their compile time gains. They compile without the precompiled header.
# In the sanitizer build: reference tables of 256^3 nodes, ciphers checked block by block.
set(ZOR_SANITIZE_TESTS_AT_O1
  lumo_underwater_test
  lumo_lut3d_test
  wrex_aes256_test
)
# In the other builds, where -O1 costs a quarter more compile time than -O0 rather than two to
# three times as much: scenes rendered and projected in the cases (the SLAM tests), images
# blended, developed and compared pixel by pixel (the stitching and lens tests). At -O0 the
# SLAM system tests alone would run for over a minute of processor time longer.
set(ZOR_TESTS_AT_O1
  vslam_refine_test
  vslam_system_test
  vslam_module_test
  vslam_initialize_test
  vslam_io_test
  vslam_graph_test
  vslam_solve_test
  lumo_seamless_blender_test
  lumo_underwater_test
  lumo_raw_blender_test
  lumo_fisheye_image_fusion_test
  lumo_template_blend_test
  kovrender_stitcher_seam_test
  repair_vstab_fisheye_test
)
# Those this build keeps off _ZOR_TEST_OPT.
if(ZOR_SANITIZE)
  set(_ZOR_TESTS_OFF_TEST_OPT ${ZOR_SANITIZE_TESTS_AT_O1})
else()
  set(_ZOR_TESTS_OFF_TEST_OPT ${ZOR_TESTS_AT_O1})
endif()

# The precompiled headers' groups: what a source includes to join one, what the
# precompiled header holds, and what its builder links for their include paths.
# Eigen is left out: its header is large to load, and a batch of Eigen's solvers compiled
# slower with it than without. Qt's headers are left out: their keywords (slots, signals,
# emit) would reach the sources of a batch that does not include Qt and uses those names.
set(_ZOR_PCH_KINDS gtest cv)
set(_ZOR_PCH_REGEX_gtest "^[ \t]*#[ \t]*include[ \t]*<g(test|mock)/")
set(_ZOR_PCH_REGEX_cv "^[ \t]*#[ \t]*include[ \t]*<opencv2/")
set(_ZOR_PCH_HEADERS_gtest <gtest/gtest.h> <gmock/gmock.h>)
set(_ZOR_PCH_HEADERS_cv <opencv2/core.hpp>)

# The kinds of heavy headers target's own sources include; empty when it must go without.
function(_zor_pch_kinds target out)
  set(kinds "")
  get_target_property(defs ${target} COMPILE_DEFINITIONS)
  get_target_property(idefs ${target} INTERFACE_COMPILE_DEFINITIONS)
  foreach(d ${defs} ${idefs})
    if(d MATCHES "^(EIGEN_|CV_|GTEST_|GMOCK_|QT_)")
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  _zor_compiled_sources(${target} sources)
  foreach(abs ${sources})
    if(NOT abs MATCHES "\\.(cc|cpp|cxx)$" OR NOT EXISTS "${abs}")
      continue()
    endif()
    file(STRINGS "${abs}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*<(g(test|mock)|opencv2)")
    foreach(k ${_ZOR_PCH_KINDS})
      if(NOT k IN_LIST kinds)
        foreach(l ${lines})
          if(l MATCHES "${_ZOR_PCH_REGEX_${k}}")
            list(APPEND kinds ${k})
            break()
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
  set(ordered "")
  foreach(k ${_ZOR_PCH_KINDS})
    if(k IN_LIST kinds)
      list(APPEND ordered ${k})
    endif()
  endforeach()
  set(${out} ${ordered} PARENT_SCOPE)
endfunction()

# True when target links a Qt module, itself or through the usage requirements of the
# project's libraries it links.
function(_zor_links_qt target out)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  while(queue)
    list(POP_FRONT queue lib)
    if(lib MATCHES "^Qt5::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(lib MATCHES "\\$<" OR NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(imported ${lib} IMPORTED)
    if(NOT imported)
      get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND queue ${more})
      endif()
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The target that builds the precompiled header of a group: test executables (-fPIE, their level)
# or libraries (-fPIC, the build type's level), with the headers of kinds.
function(_zor_pch_builder test kinds out)
  list(JOIN kinds "_" name)
  if(test)
    set(name zor_pch_test_${name})
  else()
    set(name zor_pch_lib_${name})
  endif()
  if(NOT TARGET ${name})
    set(src ${CMAKE_BINARY_DIR}/ZorPch/${name}.cc)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Builds the precompiled header of its group.\n" @ONLY)
    add_library(${name} OBJECT ${src})
    set(headers "")
    foreach(k ${kinds})
      list(APPEND headers ${_ZOR_PCH_HEADERS_${k}})
    endforeach()
    target_precompile_headers(${name} PRIVATE ${headers})
    if("gtest" IN_LIST kinds)
      target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    endif()
    if("cv" IN_LIST kinds)
      target_include_directories(${name} SYSTEM PRIVATE ${ZOR_PCH_OPENCV_INCLUDE_DIR})
    endif()
    if("qtflags" IN_LIST kinds)
      target_link_libraries(${name} PRIVATE Qt5::Core)
    endif()
    if(test)
      # The flags of the test executables (below).
      set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${name} PRIVATE -fPIE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>
        $<$<CONFIG:RelWithDebInfo,Release>:${_ZOR_TEST_OPT}>)
    endif()
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Clang's header holds the build folder's path: it is built outside ccache, with a
      # checksum beside it that ccache hashes in its place (scripts/pch-checksum).
      set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${CMAKE_SOURCE_DIR}/scripts/pch-checksum")
    endif()
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# The group of target's precompiled header as "test|lib;<kinds>", or empty for none, and
# the number of compile units it would serve.
function(_zor_pch_group target type out units)
  set(${out} "" PARENT_SCOPE)
  set(${units} 0 PARENT_SCOPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
     OR target MATCHES "^zor_pch_")
    return()
  endif()
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(own OR reuse)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  set(kind lib)
  if(type STREQUAL "EXECUTABLE")
    # Only the test executables share flags; other programs go without.
    if(NOT dir MATCHES "/tests(/|$)" OR target MATCHES "bench")
      return()
    endif()
    set(kind test)
    # Their level is not the group's: they go without.
    if(target IN_LIST _ZOR_TESTS_OFF_TEST_OPT)
      return()
    endif()
  endif()
  _zor_pch_kinds(${target} kinds)
  foreach(k cv)
    if(k IN_LIST kinds AND NOT ZOR_PCH_HAVE_${k})
      list(REMOVE_ITEM kinds ${k})
    endif()
  endforeach()
  # The builder needs what the target's sources find, so the target links it. Qt's
  # targets bring the Qt modules' definitions and -fPIC, which the header must share.
  if("gtest" IN_LIST kinds AND kind STREQUAL "lib")
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT "GTest::gtest" IN_LIST libs AND NOT "GTest::gmock" IN_LIST libs)
      list(REMOVE_ITEM kinds gtest)
    endif()
  endif()
  _zor_links_qt(${target} qt)
  if(NOT kinds)
    return()
  endif()
  set(ordered "")
  foreach(k ${_ZOR_PCH_KINDS})
    if(k IN_LIST kinds)
      list(APPEND ordered ${k})
    endif()
  endforeach()
  # A test that links Qt has Qt's definitions and -fPIC: its group's builder links Qt too.
  if(qt AND kind STREQUAL "test")
    if(NOT ZOR_PCH_HAVE_qt)
      return()
    endif()
    list(APPEND ordered qtflags)
  endif()
  _zor_compiled_sources(${target} sources)
  list(LENGTH sources n)
  if(ZOR_UNITY AND NOT target IN_LIST ZOR_UNITY_EXCLUDE_TARGETS)
    math(EXPR n "(${n} + ${ZOR_UNITY_BATCH} - 1) / ${ZOR_UNITY_BATCH}")
  endif()
  set(${out} "${kind};${ordered}" PARENT_SCOPE)
  set(${units} ${n} PARENT_SCOPE)
endfunction()

# Gives target the precompiled header of group.
function(_zor_apply_pch target group)
  list(POP_FRONT group kind)
  set(test FALSE)
  if(kind STREQUAL "test")
    set(test TRUE)
  endif()
  _zor_pch_builder(${test} "${group}" builder)
  _zor_compiled_sources(${target} sources)
  foreach(abs ${sources})
    set(skip FALSE)
    foreach(p COMPILE_OPTIONS COMPILE_FLAGS)
      get_source_file_property(v "${abs}" TARGET_DIRECTORY ${target} ${p})
      if(v)
        set(skip TRUE)
      endif()
    endforeach()
    if(skip OR abs MATCHES "\\.c$")
      set_source_files_properties("${abs}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  target_precompile_headers(${target} REUSE_FROM ${builder})
endfunction()

# Called once after every component is added.
function(zor_apply_build_speed)
  _zor_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(entry ${ZOR_UNITY_EXCLUDE_SOURCES})
    string(REPLACE ":" ";" pair "${entry}")
    list(GET pair 0 t)
    list(GET pair 1 f)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} TARGET_DIRECTORY ${t}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  set(covered "")
  if(ZOR_FUZZ AND ZOR_SANITIZE)
    get_property(fuzzers GLOBAL PROPERTY ZOR_FUZZER_TARGETS)
    foreach(f ${fuzzers})
      _zor_linked_targets(${f} libs)
      list(APPEND covered ${f} ${libs})
    endforeach()
    list(REMOVE_DUPLICATES covered)
  endif()
  # The precompiled headers' groups, before the batches, which hide the sources' includes.
  # A group's header costs a few compile units' time to build: groups that would serve
  # fewer than ZOR_PCH_MIN_UNITS units go without. Clang refuses a header built without the
  # fuzzer coverage the covered targets compile with: they go without too.
  if(ZOR_PCH)
    foreach(t ${targets})
      if(t IN_LIST covered)
        continue()
      endif()
      get_target_property(type ${t} TYPE)
      _zor_pch_group(${t} ${type} group units)
      if(group)
        string(REPLACE ";" "_" key "${group}")
        set(_zor_pch_group_${t} "${group}")
        set(_zor_pch_key_${t} ${key})
        if(NOT DEFINED _zor_pch_units_${key})
          set(_zor_pch_units_${key} 0)
        endif()
        math(EXPR _zor_pch_units_${key} "${_zor_pch_units_${key}} + ${units}")
      endif()
    endforeach()
  endif()
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    if(DEFINED _zor_pch_key_${t})
      if(_zor_pch_units_${_zor_pch_key_${t}} GREATER_EQUAL ZOR_PCH_MIN_UNITS)
        _zor_apply_pch(${t} "${_zor_pch_group_${t}}")
      endif()
    endif()
    if(ZOR_UNITY AND NOT t IN_LIST ZOR_UNITY_EXCLUDE_TARGETS)
      _zor_write_batches(${t})
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    if(dir MATCHES "/tests(/|$)")
      target_compile_options(${t} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
      # Test executables' own code (cases, checks, gtest's templates) at _ZOR_TEST_OPT. Libraries
      # below tests/ (the fixture makers, whose speed the tests feel) and benchmarks keep the
      # build type's level; the executables listed above keep -O1.
      if(type STREQUAL "EXECUTABLE" AND NOT t MATCHES "bench")
        set(level ${_ZOR_TEST_OPT})
        if(t IN_LIST _ZOR_TESTS_OFF_TEST_OPT)
          set(level -O1)
        endif()
        target_compile_options(${t} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:${level}>)
      endif()
    endif()
  endforeach()

  if(ZOR_FUZZ AND ZOR_SANITIZE)
    foreach(t ${covered})
      get_target_property(type ${t} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
      endif()
    endforeach()
  endif()
  add_test(NAME zor_path_free_definitions
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/path-free-definitions
      ${CMAKE_BINARY_DIR}/compile_commands.json ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
endfunction()

# zor_build_paths(<target> <NAME> <path> [<NAME> <path>]...)
# Paths of this build tree for target's code, as `extern const char NAME[]` declared in
# "zor_build_paths.h". Compile definitions holding them would put the clone's path into
# every batch of the target, which ccache then serves to no other clone; here one small
# file holds them. Paths may hold generator expressions.
function(zor_build_paths target)
  get_target_property(bindir ${target} BINARY_DIR)
  set(dir ${bindir}/ZorPaths/${target})
  set(header "// Paths of the build tree, written by CMake.\n#pragma once\n")
  set(source "#include \"zor_build_paths.h\"\n")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    string(APPEND header "extern const char ${name}[];\n")
    string(APPEND source "extern const char ${name}[] = \"${value}\";\n")
  endwhile()
  file(CONFIGURE OUTPUT ${dir}/zor_build_paths.h CONTENT "${header}" @ONLY)
  file(GENERATE OUTPUT ${dir}/zor_build_paths.cc CONTENT "${source}")
  set_source_files_properties(${dir}/zor_build_paths.cc TARGET_DIRECTORY ${target} PROPERTIES
    GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE ${dir}/zor_build_paths.cc)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
