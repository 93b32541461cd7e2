#pragma once

#include <QString>

// Deleting a message keeps its row as a tombstone: the id still blocks a
// re-delivered copy, and its time and sequence number keep paging and gap
// detection right. Everything that carries what was said or sent is erased
// with the flag, so a cleared or burnt message does not stay readable in the
// database file.
namespace FDBMessageErase {

// The SET list of such a delete ("UPDATE <table> SET " + assignments() + ...).
inline QString assignments() {
    return QStringLiteral("isDelete=1,content=NULL,fileName=NULL,fileMD5=NULL,objectId=NULL,signature=NULL,"
                          "location_x=NULL,location_y=NULL,fileSize=NULL,timeLen=NULL");
}

} // namespace FDBMessageErase
