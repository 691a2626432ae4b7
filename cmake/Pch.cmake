# Every translation unit includes a few megabytes of Qt; compiling those headers once a target roughly
# halves a clean build. Turn off with -DTARVIK_PCH=OFF to check that each file includes what it uses.
option(TARVIK_PCH "Precompile the common Qt, standard and test headers" ON)

function(tarvik_pch target)
  if(NOT TARVIK_PCH)
    return()
  endif()
  set(headers <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QRegularExpression> <QString>
    <QStringList> <algorithm> <array> <functional> <memory> <optional> <vector>)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT libs)
    set(libs "")
  endif()
  if("tarvik_gui" IN_LIST libs OR "Qt6::Widgets" IN_LIST libs)
    list(APPEND headers <QComboBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QPushButton> <QVBoxLayout>
      <QWidget>)
  endif()
  if("GTest::gtest" IN_LIST libs OR "GTest::gtest_main" IN_LIST libs)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
