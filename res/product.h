// The product's fixed names and the requests the buttons send, stated once: the C++ code
// and the version resource are built from these lines, and the scripts read them through
// `tools/stamp.py --product`. Plain macros, one per line, like resource.h.
#ifndef SETUPDOWNLOAD_RES_PRODUCT_H
#define SETUPDOWNLOAD_RES_PRODUCT_H

// The application's title: the version resource's ProductName and the signature's description.
#define SD_PRODUCT_NAME "Orvane/Quellon Professional"
// The main window's caption.
#define SD_WINDOW_CAPTION "설치 프로그램 다운로드"
// Every request's path and fixed query; each action appends &ct_id=, &pds_id= and &f=TOKEN.
#define SD_DOWNLOAD_QUERY "/index.php?m_name=board&sub_name=download&b_id=13"
// Per setup program: its ids in the query and the name it is saved under.
#define SD_NOMIK30_CT_ID "216"
#define SD_NOMIK30_PDS_ID "130"
#define SD_NOMIK30_FILE "Nomik30_Install.exe"
#define SD_ORVANEPRO_CT_ID "215"
#define SD_ORVANEPRO_PDS_ID "131"
#define SD_ORVANEPRO_FILE "OrvanePro_Install.exe"
// The request's headers besides Host, as every request carries them.
#define SD_REQUEST_ACCEPT "text/html, */*"
#define SD_REQUEST_USER_AGENT "Mozilla/3.0 (compatible; Indy Library)"
#define SD_REQUEST_CONTENT_TYPE "text/html"

#endif
