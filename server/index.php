<?php
// SetupDownload's download endpoint: answers the two addresses the program requests with the
// setup file named by the token in `f`, and every other request with the same plain 404.
// The web server sends every request here and names the folder of files in
// SETUPDOWNLOAD_FILES; a file there is named by its token alone, 32 lowercase hexadecimal digits.
declare(strict_types=1);

// The whole request target, byte for byte as the program sends it: the path, the keys in their
// order with their fixed values, and a token that can only name a file inside the folder.
const DOWNLOAD_TARGET = '~\A/index\.php\?m_name=board&sub_name=download&b_id=13'
    . '&ct_id=(?:216&pds_id=130|215&pds_id=131)&f=([0-9a-f]{32})\z~';

function answer_not_found(bool $with_body): void
{
    $text = "Not Found\n";
    http_response_code(404);
    header('Content-Type: text/plain; charset=us-ascii');
    header('Content-Length: ' . strlen($text));
    if ($with_body) {
        echo $text;
    }
}

// The open file for this request, or null when the request is not one of the two downloads
// or its token names no regular file. An error page's internal redirect (where Apache sends what
// it refused itself, a TRACE among them, as a GET) is never a download, whatever its address.
function open_requested_file(string $method, string $target, string $folder)
{
    $redirected = (string) ($_SERVER['REDIRECT_STATUS'] ?? '200') !== '200';
    $download = $method === 'GET' || $method === 'HEAD';
    if ($redirected || !$download || preg_match(DOWNLOAD_TARGET, $target, $m) !== 1) {
        return null;
    }
    $file = @fopen($folder . '/' . $m[1], 'rb');
    if ($file === false) {
        return null;
    }
    $stat = fstat($file);
    if ($stat === false || ($stat['mode'] & 0170000) !== 0100000) {
        fclose($file);
        return null;
    }
    return $file;
}

function main(): void
{
    header_remove('X-Powered-By');
    $folder = (string) ($_SERVER['SETUPDOWNLOAD_FILES'] ?? '');
    if ($folder === '' || $folder[0] !== '/') {
        error_log('SetupDownload endpoint: SETUPDOWNLOAD_FILES must name the folder of files (an absolute path)');
        http_response_code(500);
        return;
    }
    $method = (string) ($_SERVER['REQUEST_METHOD'] ?? '');
    $file = open_requested_file($method, (string) ($_SERVER['REQUEST_URI'] ?? ''), $folder);
    if ($file === null) {
        answer_not_found($method !== 'HEAD');
        return;
    }
    // The length of the file as opened: the bytes sent come from the same handle.
    header('Content-Type: application/octet-stream');
    header('Content-Length: ' . fstat($file)['size']);
    if ($method === 'GET') {
        // Stream straight out: a slow client must neither hit the time limit nor fill memory.
        set_time_limit(0);
        while (ob_get_level() > 0) {
            ob_end_flush();
        }
        fpassthru($file);
    }
    fclose($file);
}

main();
