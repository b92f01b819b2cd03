# Rotates quire-stamp's log: quire-stamp.log becomes quire-stamp.log.1, each
# older one moves up by one, and the one past -Keep is deleted. Run it from a
# scheduled task (docs/operator.md, "The log", shows the schtasks command).
#
#   rotate-log.ps1 [-Log PATH] [-Keep N]
#
# -Log defaults to the installed program's log, -Keep (1 to 99) to 8. A
# missing or empty log is left alone. Renaming is a safe rotation: every run
# of quire-stamp opens the log afresh (the next run creates a new one), and a
# run that has it open at that moment finishes its lines in the renamed file.
# A failed rename or deletion stops the script with an error and exit status 1;
# nothing else is changed after it. rotate-log.cmd beside it does the same for
# a server that runs no PowerShell scripts.
param(
    [string]$Log = 'C:\CommuniGate Files\Helpers\quire-stamp\quire-stamp.log',
    [ValidateRange(1, 99)][int]$Keep = 8
)
$ErrorActionPreference = 'Stop'
try {
    $current = Get-Item -LiteralPath $Log -ErrorAction SilentlyContinue
    if ($null -eq $current -or $current.Length -eq 0) { exit 0 }
    $name = $current.Name
    if (Test-Path -LiteralPath "$Log.$Keep") { Remove-Item -LiteralPath "$Log.$Keep" -Force }
    for ($n = $Keep; $n -ge 2; $n--) {
        $from = "$Log.$($n - 1)"
        if (Test-Path -LiteralPath $from) { Rename-Item -LiteralPath $from -NewName "$name.$n" }
    }
    Rename-Item -LiteralPath $Log -NewName "$name.1"
} catch {
    Write-Error "rotate-log: could not rotate ${Log}: $_" -ErrorAction Continue
    exit 1
}
