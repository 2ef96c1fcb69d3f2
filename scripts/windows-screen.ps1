# Sets the primary screen of this Windows session to WIDTH x HEIGHT (default 1280x1024, the
# screen the end-to-end scenarios are laid out for, as under Xvfb) and fails unless the screen
# then has that size. Hosted Windows runners start at 1024x768; Set-DisplayResolution is a
# Windows Server cmdlet not every image carries, ChangeDisplaySettings is there on all of them.
#   pwsh scripts/windows-screen.ps1 [-Width W] [-Height H]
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

$ENUM_CURRENT_SETTINGS = -1
$DM_PELSWIDTH = 0x80000; $DM_PELSHEIGHT = 0x100000
$CDS_UPDATEREGISTRY = 1
$mode = New-Object SdScreen+DevMode
$mode.Size = [System.Runtime.InteropServices.Marshal]::SizeOf($mode)
if (-not [SdScreen]::EnumDisplaySettingsW($null, $ENUM_CURRENT_SETTINGS, [ref]$mode)) {
    throw 'EnumDisplaySettings found no current display mode'
}
Write-Host "screen before: $($mode.PelsWidth)x$($mode.PelsHeight)"
$mode.PelsWidth = $Width
$mode.PelsHeight = $Height
$mode.Fields = $DM_PELSWIDTH -bor $DM_PELSHEIGHT
$result = [SdScreen]::ChangeDisplaySettingsW([ref]$mode, $CDS_UPDATEREGISTRY)
$size = "$([SdScreen]::GetSystemMetrics(0))x$([SdScreen]::GetSystemMetrics(1))"
Write-Host "ChangeDisplaySettings: $result (0 is success); screen now: $size"
if ($result -ne 0 -or $size -ne "${Width}x${Height}") { throw "the screen is $size, not ${Width}x${Height}" }
