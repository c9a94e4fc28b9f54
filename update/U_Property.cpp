/*
 * Shows the two download addresses of a data folder's settings for editing. The constructor builds
 * the widgets, connects the buttons and then has FormCreate fill both fields from the settings
 * file. Text is Unicode in the fields and code page 932 in the file, so it is converted on the way
 * in and on the way out.
 */
#include "U_Property.h"

#include "Platform.h"
#include "ProfileFile.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmProperty::TfrmProperty(std::filesystem::path dataFolder_, QWidget* parent)
    : QDialog(parent)
    , dataFolder(std::move(dataFolder_))
{
    setObjectName("frmProperty");
    setWindowTitle("設定");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Label1 = new QLabel("郵便番号データURL", this);
    Label1->setObjectName("Label1");
    editZipFileURL = new QLineEdit(this);
    editZipFileURL->setObjectName("editZipFileURL");
    editZipFileURL->setMinimumWidth(453);
    Label2 = new QLabel("事業所データURL", this);
    Label2->setObjectName("Label2");
    editOfficeFileURL = new QLineEdit(this);
    editOfficeFileURL->setObjectName("editOfficeFileURL");
    btnUpdate = new QPushButton("更新", this);
    btnUpdate->setObjectName("btnUpdate");
    // A QDialog's buttons are auto-default unless told otherwise, and Enter in an address field
    // would then press one.
    btnUpdate->setAutoDefault(false);
    btnClose = new QPushButton("閉じる", this);
    btnClose->setObjectName("btnClose");
    btnClose->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(editZipFileURL, 0, 1, 1, 2);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(editOfficeFileURL, 1, 1, 1, 2);
    grid->addWidget(btnUpdate, 2, 1, Qt::AlignRight);
    grid->addWidget(btnClose, 2, 2);
    grid->setColumnStretch(1, 1);
    resize(614, 139);

    connect(btnUpdate, &QPushButton::clicked, this, guarded(this, &TfrmProperty::btnUpdateClick));
    connect(btnClose, &QPushButton::clicked, this, guarded(this, &TfrmProperty::btnCloseClick));
    // Comes after the widgets are made, since FormCreate writes into both fields.
    runHandler(this, [this] { FormCreate(); });
}

void TfrmProperty::FormCreate()
{
    // An unset address comes back empty and leaves its field blank.
    editZipFileURL->setText(fromCp932(ReadZipFileURL(dataFolder)));
    editOfficeFileURL->setText(fromCp932(ReadOfficeFileURL(dataFolder)));
}

void TfrmProperty::btnUpdateClick()
{
    // One flag for each conversion, so a good second address cannot hide a bad first one.
    bool ok = false, officeOk = false;
    const std::string url = toCp932(editZipFileURL->text(), &ok);
    const std::string officeUrl = toCp932(editOfficeFileURL->text(), &officeOk);
    // Both checked before either is written, so a refusal saves neither.
    if (!ok || !officeOk) throw SettingsError("URL に設定ファイルへ保存できない文字が含まれています。");
    WriteZipFileURL(dataFolder, url);
    // A settings file without the key keeps without it while the field stays empty.
    if (officeUrl != ReadOfficeFileURL(dataFolder)) WriteOfficeFileURL(dataFolder, officeUrl);
}

void TfrmProperty::btnCloseClick()
{
    // Saves nothing: edits not stored with btnUpdate never reach the settings file.
    close();
}
