#pragma once

// The small pictures of the message strip and the dialogs, drawn at run time so that no image files
// have to travel with the programs.

#include <QIcon>
#include <QPixmap>

QPixmap ErrorPicture();   // 48 x 64: the strip's error picture
QPixmap NoticePicture();  // 48 x 64: the strip's notice picture
QPixmap WarningPicture(); // 48 x 64: the dialog's warning sign
QIcon ConfirmIcon();      // the picture of the OK / "Ja" / "Weiter" button
QIcon CancelIcon();       // the picture of the cancel / "Nein" button
