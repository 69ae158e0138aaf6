; The install folder on the machine's Path, so that orvanelctl runs from any terminal: the
; installer adds it once, the uninstaller removes just that entry, and every other character of
; the Path stays as it was. Windows is told of each change (WM_SETTINGCHANGE "Environment"), so
; that terminals opened afterwards find orvanelctl.
;
; An NSIS string holds at most NSIS_MAX_STRLEN - 1 characters: a Path that cannot be read whole,
; or that would not fit beside the folder, is left as it is and the reason is shown (only logged
; in a silent run), rather than written back cut short.

!include LogicLib.nsh
!include StrFunc.nsh
!include WinMessages.nsh

!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define /math MACHINE_PATH_LONGEST ${NSIS_MAX_STRLEN} - 1

${Using:StrFunc} StrLoc
${Using:StrFunc} UnStrLoc

; Reads the Path into $0 and looks for the folder's entry in it: $1 is where ";$INSTDIR;"
; starts in ";$0;" (compared without regard to case, as Windows compares paths), or empty when
; the Path has no such entry. $2 is 0 when the Path could not be read whole or would not fit
; beside the folder, and nothing may be written then; 1 otherwise.
!macro READ_MACHINE_PATH un find
    Function ${un}ReadMachinePath
        StrCpy $1 ""
        StrCpy $2 0
        ClearErrors
        ReadRegStr $0 HKLM "${MACHINE_ENVIRONMENT}" "Path"
        ${If} ${Errors}
            Return
        ${EndIf}
        StrLen $3 ";$0;$INSTDIR;"
        ${If} $3 >= ${MACHINE_PATH_LONGEST}
            Return
        ${EndIf}
        StrCpy $2 1
        ${${find}} $1 ";$0;" ";$INSTDIR;" ">"
    FunctionEnd
!macroend
!insertmacro READ_MACHINE_PATH "" StrLoc
!insertmacro READ_MACHINE_PATH "un." UnStrLoc

!macro TELL_WINDOWS_OF_THE_PATH
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

Function AddToMachinePath
    Call ReadMachinePath
    ${If} $2 == 0
        DetailPrint "The Path was left as it is: it is too long to add $INSTDIR safely."
        MessageBox MB_OK|MB_ICONEXCLAMATION "The system's Path is too long for this installer \
            to add $INSTDIR to it safely, so it was left as it is. To run orvanelctl from any \
            terminal, add that folder to the Path by hand." /SD IDOK
        Return
    ${EndIf}
    ${If} $1 != ""
        Return  ; there already, from an earlier install
    ${EndIf}
    ; After the last entry, keeping a separator at the end where there was one ("A;" gives
    ; "A;DIR;"), so that no empty entry comes in and the uninstaller's cut gives "A;" back.
    StrCpy $3 $0 "" -1
    ${If} $0 == ""
        StrCpy $0 "$INSTDIR"
    ${ElseIf} $3 == ";"
        StrCpy $0 "$0$INSTDIR;"
    ${Else}
        StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" $0
    !insertmacro TELL_WINDOWS_OF_THE_PATH
FunctionEnd

Function un.RemoveFromMachinePath
    Call un.ReadMachinePath
    ${If} $2 == 0
        DetailPrint "The Path was left as it is: it is too long to remove $INSTDIR safely."
        MessageBox MB_OK|MB_ICONEXCLAMATION "The system's Path is too long for this uninstaller \
            to remove $INSTDIR from it safely, so it was left as it is: remove that folder from \
            the Path by hand." /SD IDOK
        Return
    ${EndIf}
    ${If} $1 == ""
        Return  ; not there: removed by hand, or never added
    ${EndIf}
    ; ";$0;" with the entry and one separator taken out, then without the separators put around
    ; it: "A;DIR;B" gives "A;B", "A;DIR" gives "A", "DIR" gives "".
    StrCpy $2 ";$0;" $1
    StrLen $3 ";$INSTDIR"
    IntOp $3 $3 + $1
    StrCpy $3 ";$0;" "" $3
    StrCpy $0 "$2$3" "" 1
    StrCpy $0 $0 -1
    WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" $0
    !insertmacro TELL_WINDOWS_OF_THE_PATH
FunctionEnd
