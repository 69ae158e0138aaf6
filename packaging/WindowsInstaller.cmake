# The Windows build's two artefacts, made in the build folder by the target windows-installer:
#   Orvanel-VERSION-setup.exe        the installer (NSIS, packaging/windows/Orvanel.nsi)
#   Orvanel-VERSION-windows-x64.zip  the same programs to run from any folder, with a README.txt
# Both carry orvanel.exe and orvanelctl.exe stripped of their debug information, and the licence
# with Windows' line ends.
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
    message(STATUS "makensis not found (Debian's nsis): the target windows-installer is left out")
    return()
endif()

set(stage ${PROJECT_BINARY_DIR}/packaging/windows)
set(setup ${PROJECT_BINARY_DIR}/Orvanel-${PROJECT_VERSION}-setup.exe)
set(portable ${PROJECT_BINARY_DIR}/Orvanel-${PROJECT_VERSION}-windows-x64.zip)

configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in ${stage}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/src/win32/orvanel.ico ${stage}/orvanel.ico COPYONLY)

add_custom_command(
    OUTPUT ${stage}/orvanel.exe ${stage}/orvanelctl.exe
    COMMAND ${CMAKE_STRIP} --strip-all -o ${stage}/orvanel.exe $<TARGET_FILE:orvanel>
    COMMAND ${CMAKE_STRIP} --strip-all -o ${stage}/orvanelctl.exe $<TARGET_FILE:orvanelctl>
    DEPENDS orvanel orvanelctl
    COMMENT "Stripping orvanel.exe and orvanelctl.exe")

# The version resource wants four numbers: 2.03 is 2.3.0.0 there.
math(EXPR version_minor ${PROJECT_VERSION_MINOR})
set(script ${CMAKE_CURRENT_LIST_DIR}/windows/Orvanel.nsi)
add_custom_command(
    OUTPUT ${setup}
    COMMAND ${MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION}
            -DVERSION_NUMBERS=${PROJECT_VERSION_MAJOR}.${version_minor}.0.0 -DSTAGE=${stage}
            -DOUTFILE=${setup} ${script}
    DEPENDS ${script} ${CMAKE_CURRENT_LIST_DIR}/windows/MachinePath.nsh ${stage}/orvanel.exe
            ${stage}/orvanelctl.exe ${stage}/LICENSE.txt ${stage}/orvanel.ico
    COMMENT "Making Orvanel-${PROJECT_VERSION}-setup.exe")

set(portable_files orvanel.exe orvanelctl.exe LICENSE.txt README.txt)
add_custom_command(
    OUTPUT ${portable}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${portable}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${portable} --format=zip ${portable_files}
    WORKING_DIRECTORY ${stage}
    DEPENDS ${stage}/orvanel.exe ${stage}/orvanelctl.exe ${stage}/LICENSE.txt ${stage}/README.txt
    COMMENT "Making Orvanel-${PROJECT_VERSION}-windows-x64.zip")

add_custom_target(windows-installer DEPENDS ${setup} ${portable})
