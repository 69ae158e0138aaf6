; The Windows installer: orvanel.exe and orvanelctl.exe, with the licence and the icon, in
; Program Files\Orvanel for every user of the PC (so it asks for administrator rights); a
; Start-menu entry; the folder on the machine's Path; and an uninstaller that Apps & features
; lists. An install over an earlier one goes to the same folder and replaces its files.
; Silent: "Orvanel-VERSION-setup.exe /S [/D=FOLDER]", and "uninstall.exe /S".
;
; The user's settings under HKCU\Software\Velmora\Orvanel are never touched: the other CAN
; software of the PC reads the active bridge there, with or without Orvanel installed.
;
; makensis -DVERSION=2.03 -DVERSION_NUMBERS=2.3.0.0 -DSTAGE=FOLDER -DOUTFILE=SETUP Orvanel.nsi,
; as the target windows-installer runs it (packaging/WindowsInstaller.cmake): STAGE holds the
; stripped programs, LICENSE.txt and orvanel.ico.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvanel"

Name "Orvanel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Orvanel"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

!include FileFunc.nsh
!include MUI2.nsh
!include "${__FILEDIR__}/MachinePath.nsh"

!define MUI_ICON "${STAGE}/orvanel.ico"
!define MUI_UNICON "${STAGE}/orvanel.ico"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion ${VERSION_NUMBERS}
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Orvanel"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "Velmora"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Orvanel ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) 2026 Velmora"

; The Start-menu entry is every user's, as the programs are.
Function .onInit
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetShellVarContext all
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    File "${STAGE}/orvanel.exe"
    File "${STAGE}/orvanelctl.exe"
    File "${STAGE}/LICENSE.txt"
    File "${STAGE}/orvanel.ico"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Orvanel.lnk" "$INSTDIR\orvanel.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Orvanel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Velmora"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvanel.ico"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

    Call AddToMachinePath
SectionEnd

; Takes away what the section above put there, file by file: anything else in the folder (the
; user's own files) stays, and so does the folder with them.
Section "Uninstall"
    Call un.RemoveFromMachinePath
    Delete "$SMPROGRAMS\Orvanel.lnk"
    Delete "$INSTDIR\orvanel.exe"
    Delete "$INSTDIR\orvanelctl.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\orvanel.ico"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
