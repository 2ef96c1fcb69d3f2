# Sets the primary screen of this Windows session to WIDTH x HEIGHT (default 1280x1024, the
# screen the end-to-end scenarios are laid out for, as under Xvfb) and fails unless the screen
# then has that size, listing the modes the display offers. Hosted Windows runners start at
# 1024x768. First Set-DisplayResolution, the Windows Server cmdlet the runner images' maintainers
# point to; where it is missing or refuses, ChangeDisplaySettings with the size alone.
#   powershell scripts/windows-screen.ps1 [-Width W] [-Height H]
param([int]$Width = 1280, [int]$Height = 1024)
$ErrorActionPreference = 'Stop'

Add-Type -TypeDefinition @'
using System.Runtime.InteropServices;
public static class SdScreen {
    // DEVMODEW with the display fields of its unions.
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Unicode)]
    public struct DevMode {
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)] public string DeviceName;
        public short SpecVersion, DriverVersion, Size, DriverExtra;
        public int Fields, PositionX, PositionY, DisplayOrientation, DisplayFixedOutput;
        public short Color, Duplex, YResolution, TTOption, Collate;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)] public string FormName;
        public short LogPixels;
        public int BitsPerPel, PelsWidth, PelsHeight, DisplayFlags, DisplayFrequency;
        public int IcmMethod, IcmIntent, MediaType, DitherType, Reserved1, Reserved2, PanningWidth, PanningHeight;
    }
    [DllImport("user32.dll", CharSet = CharSet.Unicode)]
    public static extern bool EnumDisplaySettingsW(string device, int mode, ref DevMode dm);
    [DllImport("user32.dll", CharSet = CharSet.Unicode)]
    public static extern int ChangeDisplaySettingsW(ref DevMode dm, int flags);
    [DllImport("user32.dll")]
    public static extern int GetSystemMetrics(int index);
}
'@

$SM_CXSCREEN = 0; $SM_CYSCREEN = 1
$DM_PELSWIDTH = 0x80000; $DM_PELSHEIGHT = 0x100000
$CDS_UPDATEREGISTRY = 1
$wanted = "${Width}x${Height}"

function Get-ScreenSize { "$([SdScreen]::GetSystemMetrics($SM_CXSCREEN))x$([SdScreen]::GetSystemMetrics($SM_CYSCREEN))" }

function New-DevMode {
    $mode = New-Object SdScreen+DevMode
    $mode.Size = [System.Runtime.InteropServices.Marshal]::SizeOf($mode)
    $mode
}

# The display's modes as WIDTHxHEIGHT, each once, in the order the driver lists them.
function Get-OfferedModes {
    $modes = [System.Collections.Generic.List[string]]::new()
    $mode = New-DevMode
    for ($i = 0; [SdScreen]::EnumDisplaySettingsW($null, $i, [ref]$mode); $i++) {
        $size = "$($mode.PelsWidth)x$($mode.PelsHeight)"
        if (-not $modes.Contains($size)) { $modes.Add($size) }
    }
    $modes
}

Write-Host "screen before: $(Get-ScreenSize)"
if ((Get-ScreenSize) -ne $wanted -and (Get-Command Set-DisplayResolution -ErrorAction SilentlyContinue)) {
    try {
        Set-DisplayResolution -Width $Width -Height $Height -Force
    } catch {
        Write-Host "Set-DisplayResolution: $_"
    }
    Write-Host "after Set-DisplayResolution: $(Get-ScreenSize)"
}
if ((Get-ScreenSize) -ne $wanted) {
    # Only the fields named in Fields count, so the current mode need not be read first.
    $mode = New-DevMode
    $mode.PelsWidth = $Width
    $mode.PelsHeight = $Height
    $mode.Fields = $DM_PELSWIDTH -bor $DM_PELSHEIGHT
    $result = [SdScreen]::ChangeDisplaySettingsW([ref]$mode, $CDS_UPDATEREGISTRY)
    Write-Host "ChangeDisplaySettings: $result (0 is success, -2 a mode the display does not offer)"
}
$size = Get-ScreenSize
Write-Host "screen now: $size"
if ($size -ne $wanted) {
    $offered = Get-OfferedModes
    Write-Host "modes offered: $(if ($offered.Count) { $offered -join ', ' } else { 'none listed' })"
    throw "the screen is $size, not $wanted"
}
