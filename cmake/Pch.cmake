# Every translation unit includes a few megabytes of Qt; compiling those headers once roughly halves a clean
# build. Targets that include the same set share one compiled header (the first target of each set compiles
# it, the others reuse it), so a clean build compiles four of them, not one for each program.
# Turn off with -DTARVIK_PCH=OFF to check that each file includes what it uses.
option(TARVIK_PCH "Precompile the common Qt, standard and test headers" ON)

function(tarvik_pch target)
  if(NOT TARVIK_PCH)
    return()
  endif()
  set(headers <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QRegularExpression> <QString>
    <QStringList> <algorithm> <array> <functional> <memory> <optional> <vector>)
  set(set_name core)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT libs)
    set(libs "")
  endif()
  if("tarvik_gui" IN_LIST libs OR "tarvik_plot" IN_LIST libs OR "Qt6::Widgets" IN_LIST libs)
    list(APPEND headers <QComboBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QPushButton> <QVBoxLayout>
      <QWidget>)
    string(APPEND set_name _widgets)
  endif()
  if("GTest::gtest" IN_LIST libs OR "GTest::gtest_main" IN_LIST libs)
    list(APPEND headers <gtest/gtest.h>)
    string(APPEND set_name _gtest)
  endif()
  # Qt's test library defines the test's build folder: one header for each folder of tests.
  if("Qt6::Test" IN_LIST libs)
    string(MD5 folder "${CMAKE_CURRENT_BINARY_DIR}")
    string(APPEND set_name _qttest_${folder})
  endif()
  get_property(donor GLOBAL PROPERTY TARVIK_PCH_DONOR_${set_name})
  if(donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
    # A header compiled under other macros is not used (the file then parses the headers itself): worth a
    # warning in the log, not a failed build.
    target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY TARVIK_PCH_DONOR_${set_name} ${target})
  endif()
endfunction()
