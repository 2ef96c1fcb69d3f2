<?php
// SetupDownload's download endpoint: answers the two addresses the program requests with the
// setup file named by the token in `f`, and every other request with the same plain 404.
// The web server sends every request here and names the folder of files in SETUPDOWNLOAD_FILES;
// a file there is named by its token alone, 32 lowercase hexadecimal digits. The script only
// decides: the web server sends the file's bytes itself, handed over by the header line the site
// names in SETUPDOWNLOAD_SEND (nginx's X-Accel-Redirect, Apache's X-Sendfile) followed by the
// token, so a slow reader holds no PHP worker and fills no temporary file.
declare(strict_types=1);

// The whole request target, byte for byte as the program sends it: the path, the keys in their
// order with their fixed values, and a token that can only name a file inside the folder.
const DOWNLOAD_TARGET = '~\A/index\.php\?m_name=board&sub_name=download&b_id=13'
    . '&ct_id=(?:216&pds_id=130|215&pds_id=131)&f=([0-9a-f]{32})\z~';
// The two ways to hand a file to the web server: a header naming a location or a folder.
const SEND_HEADER = '~\A(?:X-Accel-Redirect|X-Sendfile): /[\x21-\x7e]*/\z~';
const S_IFMT = 0170000;
const S_IFREG = 0100000;

// To a HEAD the same head without the body: PHP itself sends no output to a HEAD request, under
// php-fpm and mod_php alike, so the script need not ask.
function answer_not_found(): void
{
    $text = "Not Found\n";
    http_response_code(404);
    header('Content-Type: text/plain; charset=us-ascii');
    header('Content-Length: ' . strlen($text));
    echo $text;
}

// The token of the file this request downloads, or null when the request is not one of the two
// downloads or its token names no regular file. An error page's internal redirect (where Apache
// sends what it refused itself, a TRACE among them, as a GET) is never a download, whatever its
// address. The name is looked at, not opened (lstat: a link is not followed, a FIFO not waited
// on); the web server opens it.
function requested_token(string $method, string $target, string $folder): ?string
{
    $redirected = (string) ($_SERVER['REDIRECT_STATUS'] ?? '200') !== '200';
    $download = $method === 'GET' || $method === 'HEAD';
    if ($redirected || !$download || preg_match(DOWNLOAD_TARGET, $target, $m) !== 1) {
        return null;
    }
    $stat = @lstat($folder . '/' . $m[1]);
    if ($stat === false || ($stat['mode'] & S_IFMT) !== S_IFREG) {
        return null;
    }
    return $m[1];
}

// The site's setting NAME when it matches PATTERN; otherwise null, and the log says why.
function site_setting(string $name, string $pattern, string $what): ?string
{
    $value = (string) ($_SERVER[$name] ?? '');
    if (preg_match($pattern, $value) !== 1) {
        error_log("SetupDownload endpoint: $name must name $what");
        return null;
    }
    return $value;
}

function main(): void
{
    header_remove('X-Powered-By');
    $folder = site_setting('SETUPDOWNLOAD_FILES', '~\A/~', 'the folder of files (an absolute path)');
    $send = site_setting('SETUPDOWNLOAD_SEND', SEND_HEADER,
        'the hand-over, "X-Accel-Redirect: /LOCATION/" or "X-Sendfile: /FOLDER/"');
    if ($folder === null || $send === null) {
        http_response_code(500);
        return;
    }
    $method = (string) ($_SERVER['REQUEST_METHOD'] ?? '');
    $token = requested_token($method, (string) ($_SERVER['REQUEST_URI'] ?? ''), $folder);
    if ($token === null) {
        answer_not_found();
        return;
    }
    header('Content-Type: application/octet-stream');
    header($send . $token);
}

main();
