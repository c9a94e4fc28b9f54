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
    btnUpdate = new QPushButton("更新", this);
    btnUpdate->setObjectName("btnUpdate");
    btnUpdate->setAutoDefault(false);
    btnClose = new QPushButton("閉じる", this);
    btnClose->setObjectName("btnClose");
    btnClose->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(editZipFileURL, 0, 1, 1, 2);
    grid->addWidget(btnUpdate, 1, 1, Qt::AlignRight);
    grid->addWidget(btnClose, 1, 2);
    grid->setColumnStretch(1, 1);
    resize(614, 111);

    connect(btnUpdate, &QPushButton::clicked, this, guarded(this, &TfrmProperty::btnUpdateClick));
    connect(btnClose, &QPushButton::clicked, this, guarded(this, &TfrmProperty::btnCloseClick));
    runHandler(this, [this] { FormCreate(); });
}

void TfrmProperty::FormCreate()
{
    editZipFileURL->setText(fromCp932(ReadZipFileURL(dataFolder)));
}

void TfrmProperty::btnUpdateClick()
{
    bool ok = false;
    const std::string url = toCp932(editZipFileURL->text(), &ok);
    if (!ok) throw SettingsError("URL に設定ファイルへ保存できない文字が含まれています。");
    WriteZipFileURL(dataFolder, url);
}

void TfrmProperty::btnCloseClick()
{
    close();
}
