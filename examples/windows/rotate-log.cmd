@echo off
rem Rotates quire-stamp's log, as rotate-log.ps1 beside it does, for a server
rem that runs no PowerShell scripts: quire-stamp.log becomes quire-stamp.log.1,
rem each older one moves up by one, and the one past KEEP is deleted.
rem
rem   rotate-log.cmd [LOG [KEEP]]
rem
rem LOG defaults to the installed program's log, KEEP (1 to 99) to 8. A
rem missing or empty log is left alone. Renaming is a safe rotation: every run
rem of quire-stamp opens the log afresh (the next run creates a new one), and a
rem run that has it open at that moment finishes its lines in the renamed
rem file. Exit status: 0, or 1 when a rename or a deletion failed or KEEP is
rem out of range (the message says which).
setlocal EnableExtensions EnableDelayedExpansion
set "log=%~1"
if not defined log set "log=C:\CommuniGate Files\Helpers\quire-stamp\quire-stamp.log"
set "keep=%~2"
if not defined keep set "keep=8"
set /a "keep=keep" 2>nul
if !keep! lss 1 goto bad_keep
if !keep! gtr 99 goto bad_keep
if not exist "%log%" exit /b 0
for %%F in ("%log%") do (
  if %%~zF equ 0 exit /b 0
  set "name=%%~nxF"
)
rem del and ren do not set ERRORLEVEL alike everywhere: each step is checked
rem by the file it should have removed or made.
if exist "%log%.%keep%" del /f /q "%log%.%keep%"
if exist "%log%.%keep%" goto failed
for /l %%N in (%keep%,-1,2) do (
  set /a "from=%%N-1"
  if exist "%log%.!from!" ren "%log%.!from!" "%name%.%%N"
  if exist "%log%.!from!" goto failed
)
ren "%log%" "%name%.1"
if not exist "%log%.1" goto failed
exit /b 0

:bad_keep
echo rotate-log: KEEP must be a number from 1 to 99, not "%~2" 1>&2
exit /b 1
:failed
echo rotate-log: could not rotate "%log%" 1>&2
exit /b 1
