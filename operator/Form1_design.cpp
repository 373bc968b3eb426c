// The window as designed: controls, fonts, menus and tab order.
#include "operator/Form1.h"
#include "operator/Strings.h"
#include "platform/toolkit/Display_Platform.h"
#include "platform/toolkit/Toolkit.h"

#include <string>

namespace tk = platform::toolkit;

using platform::toolkit::Font;
using platform::toolkit::Px;

namespace {
// A system may know a typeface by its Latin or its Chinese family name, so both are listed.
const QStringList SimSun = { QStringLiteral("SimSun"), QStringLiteral("宋体") };
const QStringList KaiTi = { QStringLiteral("KaiTi_GB2312"), QStringLiteral("楷体_GB2312"),
                            QStringLiteral("KaiTi"), QStringLiteral("AR PL UKai CN") };
} // namespace

Form1::Form1()
{
    // The timers and the serial control are named here; the visible controls are handed their
    // names in Create.
    setObjectName(QStringLiteral("Form1"));
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer3.setObjectName(QStringLiteral("Timer3"));
    MSComm1.setObjectName(QStringLiteral("MSComm1"));
    // Design runs before the handlers are wired, so the texts and states it sets cannot reach a
    // handler.
    Design();
    Wire_Handlers();
    // Boxes are owned by this window whatever has the focus when they come.
    tk::Set_Main_Window(this);
}

Form1::~Form1()
{
    // The hooks capture this, and the members are destroyed only after this body. A tick or serial
    // event in between would call into a window that is partly gone, so the hooks that fire
    // without the operator are emptied first.
    Timer1.Tick = nullptr;
    Timer3.Tick = nullptr;
    MSComm1.OnComm = nullptr;
    MSComm1.OnFault = nullptr;
}

void Form1::Design()
{
    setWindowTitle(strings::Design_Caption);
    // Drawn at build time in every size the desktop asks for.
    QStringList icons;
    for (int size : { 16, 24, 32, 48, 64, 128, 256 })
        icons << QStringLiteral(":/kelmora/kelmora-%1.png").arg(size);
    tk::Set_Icon(this, icons);
    tk::Set_Font(this, Font { SimSun, 9 });

    QWidget* client = tk::Client_Area(this, "client", Client_Width_Twips, Client_Height_Twips);

    Text1.Create(client, "Text1", { 3240, 720, 2535, 5055 }, true);
    Text3.Create(client, "Text3", { 600, 600, 1455, 5055 }, true);
    Text3.Set_Centred();
    Text6.Create(client, "Text6", { 6000, 840, 1215, 495 });
    Text2.Create(client, "Text2", { 6000, 1320, 1215, 495 });
    Text7.Create(client, "Text7", { 6000, 1800, 1215, 495 });
    Text8.Create(client, "Text8", { 6000, 2280, 1215, 495 });
    Text9.Create(client, "Text9", { 6000, 2760, 1215, 495 });
    Text10.Create(client, "Text10", { 6000, 3240, 1215, 495 });
    Text11.Create(client, "Text11", { 6000, 3720, 1215, 495 });
    Text12.Create(client, "Text12", { 6000, 4200, 1215, 495 });
    Text13.Create(client, "Text13", { 960, 6720, 1455, 495 });
    Text14.Create(client, "Text14", { 960, 6000, 1215, 495 });
    Text15.Create(client, "Text15", { 3360, 6000, 1215, 495 });
    Text4.Create(client, "Text4", { 5280, 6120, 615, 270 });
    Text4.Set_Text(strings::Text4_Design);
    Text4.Set_Enabled(false);
    Text5.Create(client, "Text5", { 6360, 5760, 855, 375 });
    Text5.Set_Text(strings::Text5_Design);
    Text5.Set_Font(Font { SimSun, 14.25, /*bold=*/true, /*italic=*/false, /*underline=*/true });

    Command1.Create(client, "Command1", strings::Command1, { 1200, 0, 1095, 255 });
    Command9.Create(client, "Command9", strings::Command9, { 2760, 0, 975, 255 });
    Command19.Create(client, "Command19", strings::Command19, { 4920, 0, 975, 255 });
    Command7.Create(client, "Command7", strings::Command7, { 6120, 6600, 615, 255 });
    Check4.Create(client, "Check4", strings::Check4, { 5280, 5760, 1215, 255 });

    Label3.Create(client, "Label3", strings::Label3, { 2640, 360, 1095, 255 });
    Label1.Create(client, "Label1", strings::Label1, { 7440, 840, 495, 375 });
    Label5.Create(client, "Label5", strings::Label5, { 7440, 1440, 615, 375 });
    Label6.Create(client, "Label6", strings::Label6, { 7320, 1920, 1575, 255 });
    Label7.Create(client, "Label7", strings::Label7, { 7320, 2400, 1455, 255 });
    Label14.Create(client, "Label14", strings::Label14, { 7320, 2880, 1455, 255 });
    Label15.Create(client, "Label15", strings::Label15, { 7320, 3360, 1455, 255 });
    Label16.Create(client, "Label16", strings::Label16, { 7320, 3840, 1335, 255 });
    Label17.Create(client, "Label17", strings::Label17, { 7320, 4320, 1575, 375 });
    Label8.Create(client, "Label8", strings::Label8, { 5400, 2760, 495, 375 });
    Label9.Create(client, "Label9", strings::Label9, { 5400, 3240, 375, 375 });
    Label10.Create(client, "Label10", strings::Label10, { 5400, 3720, 375, 375 });
    Label11.Create(client, "Label11", strings::Label11, { 5400, 4320, 375, 255 });
    Label12.Create(client, "Label12", strings::Label12, { 120, 6000, 615, 375 });
    Label13.Create(client, "Label13", strings::Label13, { 2400, 6120, 735, 255 });
    pv.Create(client, "pv", strings::pv, { 240, 6720, 615, 375 });
    Label4.Create(client, "Label4", strings::Label4, { 4080, 5280, 975, 375 });
    Label4.Set_Font(Font { KaiTi, 10.5, /*bold=*/false, /*italic=*/true });
    Label4.Set_ForeColor(tk::System_Color::Info_Background);
    Label2.Create(client, "Label2", strings::Label2, { 5880, 6120, 615, 255 });

    Design_Menus();
    Design_Tab_Order();
    Design_Buddies();

    Timer1.Set_Interval(Timer1_Interval);
    Timer3.Set_Interval(Timer3_Design_Interval);
    // Sends and their replies wait while a box is open, so boxes never pile up.
    Timer3.Set_Hold_During_Modal(true);

    Design_Strip();

    move(Px(2730), Px(1710));
    adjustSize();
    Fit_To_Screen();
    // Resizing moves nothing: the window keeps its designed size.
    setFixedSize(sizeHint());
    tk::Keep_Fixed_Size_Buttons(this);
}

void Form1::Design_Menus()
{
    using tk::Add_Menu;
    QMenu* gongneng = Add_Menu(this, "gongneng", strings::gongneng);
    savechuangkou.Create(gongneng, "savechuangkou", strings::savechuangkou);
    dfgs.Create_Separator(gongneng, "dfgs");
    clearwin.Create(gongneng, "clearwin", strings::clearwin);
    aaaa.Create_Separator(gongneng, "aaaa");
    quitpro.Create(gongneng, "quitpro", strings::quitpro);

    QMenu* chuankoushezhi = Add_Menu(this, "chuankoushezhi", strings::chuankoushezhi);
    QMenu* duankou = Add_Menu(chuankoushezhi, "duankou", strings::duankou);
    // One entry in each group gets true as its last argument, comm1 here and index 5 among the
    // baud rates, so each group begins with a single choice.
    comm1.Create(duankou, "comm1", strings::comm1, true, true);
    comm2.Create(duankou, "comm2", strings::comm2, true, false);
    QMenu* botelv = Add_Menu(chuankoushezhi, "botelv", strings::botelv);
    // Entry and caption share the index, so Baud_Captions must keep the order of bt and hold at
    // least Baud_Rates texts.
    for (int i = 0; i < Baud_Rates; ++i) {
        const std::string name = "bt" + std::to_string(i);
        bt[i].Create(botelv, name.c_str(), QString::fromLatin1(strings::Baud_Captions[i]), true, i == 5);
    }
    QMenu* setother = Add_Menu(chuankoushezhi, "setother", strings::setother);
    setother_item.Create(setother, "setother——", strings::setother_item, true, true);

    QMenu* bangzhu = Add_Menu(this, "bangzhu", strings::bangzhu);
    guanyu.Create(bangzhu, "guanyu", strings::guanyu);
}

void Form1::Design_Tab_Order()
{
    // Not the order on the screen: Text7 comes before Text2 although it sits below it, so sorting
    // this list by position would change how the Tab key moves.
    tk::Set_Tab_Order(Text1, Command19, Check4, Command7, Command9, Text4, Text3, Text5, Command1, Text6,
                      Text7, Text2, Text8, Text9, Text10, Text11, Text12, Text13, Text14, Text15);
}

// Each box is named by the label that stands by it, as a screen reader
// finds it; where two labels stand by one box, the longer caption.
void Form1::Design_Buddies()
{
    Label3.Set_Buddy(Text1);
    Text1.Set_Accessible_Description(strings::Text1_Description);
    Text3.Set_Accessible_Name(strings::Text3_Name);
    Text3.Set_Accessible_Description(strings::Text3_Description);
    Label1.Set_Buddy(Text6);
    Label5.Set_Buddy(Text2);
    Label6.Set_Buddy(Text7);
    Label7.Set_Buddy(Text8);
    Label14.Set_Buddy(Text9);
    Label15.Set_Buddy(Text10);
    Label16.Set_Buddy(Text11);
    Label17.Set_Buddy(Text12);
    pv.Set_Buddy(Text13);
    Label12.Set_Buddy(Text14);
    Label13.Set_Buddy(Text15);
    Label2.Set_Buddy(Text4);
    Label4.Set_Buddy(Text5);
}

// Gives each control a hook that only calls the handler of the same name. The handlers stay
// ordinary public methods, so a direct call does the same work as a click or a tick.
void Form1::Wire_Handlers()
{
    Command1.Click = [this] { Command1_Click(); };
    Command19.Click = [this] { Command19_Click(); };
    Command9.Click = [this] { Command9_Click(); };
    Command7.Click = [this] { Command7_Click(); };
    Check4.Click = [this] { Check4_Click(); };
    Timer1.Tick = [this] { Timer1_Timer(); };
    Timer3.Tick = [this] { Timer3_Timer(); };
    comm1.Click = [this] { comm1_Click(); };
    comm2.Click = [this] { comm2_Click(); };
    bt.Bind();
    // One hook serves the whole baud menu; the index tells the handler which entry was chosen.
    bt.Click = [this](int16_t index) { bt_Click(index); };
    clearwin.Click = [this] { clearwin_Click(); };
    quitpro.Click = [this] { quitpro_Click(); };
    guanyu.Click = [this] { guanyu_Click(); };
    savechuangkou.Click = [this] { savechuangkou_Click(); };
    // This hook carries no data, so the handler has to ask MSComm1 what happened, while the fault
    // hook below passes its result along. Both are in place before Start can be called.
    MSComm1.OnComm = [this] { MSComm1_OnComm(); };
    MSComm1.OnFault = [this](const platform::comm::Comm_Result& r) { MSComm1_OnFault(r); };
}
