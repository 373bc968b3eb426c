// Sets the application up as the program does, under whatever locale the
// environment names, and prints Qt's own texts and a few of ours.
#include "operator/Application.h"
#include "operator/Form1.h"
#include "operator/Strings.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace {
void Print(const char* key, const QString& value)
{
    std::printf("%s %s\n", key, value.toUtf8().constData());
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Setup_Application();

    QMessageBox box(QMessageBox::Information, strings::Bad_Float_Title, strings::Bad_Float,
                    QMessageBox::Ok | QMessageBox::Cancel);
    Print("OK", box.button(QMessageBox::Ok)->text());
    Print("CANCEL", box.button(QMessageBox::Cancel)->text());

    QFileDialog save;
    save.setOption(QFileDialog::DontUseNativeDialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    Print("SAVE", save.labelText(QFileDialog::Accept));
    Print("FILENAME", save.labelText(QFileDialog::FileName));

    Form1 form;
    form.Start();
    Print("COMMAND1", form.Command1.Widget()->property("text").toString());
    Print("TITLE", form.windowTitle());
    return 0;
}
