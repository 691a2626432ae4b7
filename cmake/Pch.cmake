# Every translation unit includes a few megabytes of Qt; compiling those headers once roughly halves a clean
# build. Targets that include the same set of headers share one compiled header, made by a small target of
# its own that has only the macros every user of the set has (GCC uses a header only where each macro it was
# compiled with is defined the same way). Turn off with -DTARVIK_PCH=OFF to check that each file includes
# what it uses.
option(TARVIK_PCH "Precompile the common Qt, standard and test headers" ON)

function(tarvik_pch target)
  if(NOT TARVIK_PCH)
    return()
  endif()
  set(headers <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QRegularExpression> <QString>
    <QStringList> <algorithm> <array> <functional> <memory> <optional> <vector>)
  set(base Qt6::Core Qt6::Network Qt6::SerialPort Qt6::Xml)
  set(set_name core)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT libs)
    set(libs "")
  endif()
  if("tarvik_gui" IN_LIST libs OR "tarvik_plot" IN_LIST libs OR "Qt6::Widgets" IN_LIST libs)
    list(APPEND headers <QComboBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QPushButton> <QVBoxLayout>
      <QWidget>)
    list(APPEND base Qt6::Gui Qt6::Widgets)
    string(APPEND set_name _widgets)
  endif()
  if("GTest::gtest" IN_LIST libs OR "GTest::gtest_main" IN_LIST libs)
    list(APPEND headers <gtest/gtest.h>)
    list(APPEND base GTest::gtest)
    string(APPEND set_name _gtest)
  endif()
  if("Qt6::Test" IN_LIST libs)
    list(APPEND headers <QTest> <QSignalSpy> <QApplication> <QMainWindow> <QMessageBox> <QTableWidget>
      <QTreeWidget> <QCheckBox> <QSpinBox> <QMenu> <QTimer>)
    list(APPEND base Qt6::Test)
    string(APPEND set_name _qttest)
  endif()
  set(donor tarvik_pch_${set_name})
  if(NOT TARGET ${donor})
    # Imported targets are seen only in the folder that found them.
    find_package(Qt6 REQUIRED COMPONENTS Core Network SerialPort Xml)
    if(set_name MATCHES "_widgets")
      find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)
    endif()
    if(set_name MATCHES "_qttest")
      find_package(Qt6 REQUIRED COMPONENTS Test)
    endif()
    if(set_name MATCHES "_gtest")
      find_package(GTest REQUIRED)
    endif()
    set(empty ${CMAKE_BINARY_DIR}/tarvik_pch_empty.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// The translation unit of a precompiled header's own target.\n")
    endif()
    add_library(${donor} OBJECT ${empty})
    target_link_libraries(${donor} PRIVATE ${base})
    target_precompile_headers(${donor} PRIVATE ${headers})
    # -Wpedantic changes what the compiler predefines; the header's flags must be its users'.
    tarvik_warnings(${donor})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
  # A header the compiler cannot use is a slower build, worth a warning in the log but not a failed one.
  target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
endfunction()
