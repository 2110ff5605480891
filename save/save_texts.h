// What the user reads about the save commands, shared by the front ends.
// Each front end compiles these in its own execution character set (the
// dialog CP936, the console tool UTF-8), so every file that includes this
// gets its own copy. Each Chinese text has its English one, ...En, which
// says the same.
#pragma once

static const char kConfirmCaption[] = "确认操作";
static const char kConfirmCaptionEn[] = "Confirm";
static const char kConfirmOverwrite[] = "写入存档到卡带，卡带原有存档将被覆盖，是否继续！";
static const char kConfirmOverwriteEn[] =
    "Writing the save into the cartridge overwrites the cartridge's current save. Continue?";
static const char kConfirmAgain[] = "写入存档到卡带，卡带原有存档将被覆盖，请确认！";
static const char kConfirmAgainEn[] =
    "Writing the save into the cartridge overwrites the cartridge's current save: please confirm!";
static const char kNoDumper[] = "设备连接错误，请检查DUMP器";
static const char kNoDumperEn[] = "Device connection error: check the dumper";
static const char kNoWriteFile[] = "请先选择读取的存档文件";
static const char kNoWriteFileEn[] = "Choose the save file to read first";
static const char kNoBackupFile[] = "请先选择保存文件的位置";
static const char kNoBackupFileEn[] = "Choose where to save the file first";
static const char kNoSaveMemory[] = "卡带存储区无效，请确认卡带能够存储";
static const char kNoSaveMemoryEn[] =
    "The cartridge's save memory is not valid: check that the cartridge can store saves";
static const char kWrongSize[] = "存档文件大小错误，请确认打开的是有效的存档文件";
static const char kWrongSizeEn[] = "The save file's size is wrong: make sure it is a valid save file";
static const char kWriteDone[] = "存档写入卡带完成";
static const char kWriteDoneEn[] = "Save written into the cartridge and read back equal";
static const char kWriteFailed[] = "存档写入卡带失败，请检查DUMP器和卡带";
static const char kWriteFailedEn[] = "Writing into the cartridge failed: check the dumper and the cartridge";
static const char kBackupDone[] = "存档保存完成";
static const char kBackupDoneEn[] = "The save was backed up";
static const char kReadFailed[] = "读取卡带存档失败，请检查DUMP器和卡带";
static const char kReadFailedEn[] = "Reading the cartridge's save failed: check the dumper and the cartridge";
static const char kHistoryFailed[] = "无法保存卡带原有存档，写入已取消";
static const char kHistoryFailedEn[] =
    "The cartridge's save could not be kept in the history, so nothing was written to the cartridge.";
// A format: the byte's own value, then what it reads now.
static const char kKeptByteDiffers[] =
    "卡带存档地址 0x6000 的字节原来是 0x%02X，现在读出 0x%02X，未能恢复，没有写入。"
    "写入前的存档已保存，检查DUMP器和卡带后把它写入卡带即可恢复：\n";
static const char kKeptByteDiffersEn[] =
    "The byte at the cartridge's save address 0x6000 was 0x%02X and now reads 0x%02X: it could not be put "
    "back, and nothing was written. The save from before the write is kept: check the dumper and the "
    "cartridge, then write it into the cartridge to put the byte back:\n";
// Formats: the byte's own value, what it reads now, and that again.
static const char kTestByteNotPutBack[] =
    "存储区检查没能恢复卡带存档的一个字节：地址 0x6000 的字节原来是 0x%02X，现在读出 0x%02X。"
    "卡带的其他内容没有改动，也没有写入任何文件。\n"
    "请检查DUMP器和卡带是否接触良好，然后再执行一次同样的操作。那次检查会把 0x%02X 当作这个字节原来的值："
    "它真正原来的值是这里先写的那个";
static const char kTestByteNotPutBackEn[] =
    "The storage check could not put back one byte of the cartridge's save: the byte at address 0x6000 was "
    "0x%02X and now reads 0x%02X. Nothing else on the cartridge was changed, and no file was written.\n"
    "Check that the dumper and the cartridge make good contact, then run the same command again. That check "
    "will take 0x%02X for this byte's own value: its real own value is the one named first here";
static const char kTestByteHowBack[] = "要恢复它，请把以前的备份或写入前保存的存档写入卡带。";
static const char kTestByteHowBackEn[] =
    " To put it back, write an earlier backup, or the save kept before a write, into the cartridge.";
// What it may read now, and its own value.
static const char kTestByteMayDiffer[] = "DUMP器在存储区检查中途停止应答：地址 0x6000 的字节可能已变成 0x%02X，它原来是 0x%02X";
static const char kTestByteMayDifferEn[] =
    "The dumper stopped answering in the middle of the storage check: the byte at address 0x6000 may now be "
    "0x%02X; it was 0x%02X";
static const char kTestByteMayDifferRest[] =
    "卡带的其他内容没有改动，也没有写入任何文件。DUMP器恢复后，请把以前的备份或写入前保存的存档写入卡带来恢复它。";
static const char kTestByteMayDifferRestEn[] =
    " Nothing else on the cartridge was changed, and no file was written. Once the dumper answers again, write "
    "an earlier backup, or the save kept before a write, into the cartridge to put it back.";
// After either of the two above: whether history.txt took the byte's record.
static const char kByteInHistory[] = "，存档历史里也记下了。";
static const char kByteInHistoryEn[] = ", and the save history records it too.";
static const char kByteNotInHistory[] = "，请记下它：存档历史没能记下它。";
static const char kByteNotInHistoryEn[] = "; note it down: the save history could not record it.";
static const char kKeptAt[] = "写入前的存档已保存到：";
static const char kKeptAtEn[] = "The save from before the write is kept in: ";
static const char kCartridgeChanged[] = "卡带在检查之后被更换，没有写入，请重新开始";
static const char kCartridgeChangedEn[] =
    "The cartridge was changed after the check, so nothing was written: start again";
// A format: the first address that differs, its byte at the check, then now.
static const char kCartridgeChangedByte[] = "（地址 0x%04X 的字节检查时是 0x%02X，现在读出 0x%02X）";
static const char kCartridgeChangedByteEn[] =
    " (the byte at address 0x%04X was 0x%02X at the check and now reads 0x%02X)";
static const char kChangedKeptAt[] = "当前卡带的存档已保存到：";
static const char kChangedKeptAtEn[] = "The save of the cartridge in the dumper is kept in: ";
static const char kStoppedForSession[] = "因 Windows 正在结束会话，操作已停止，没有写入";
static const char kStoppedForSessionEn[] =
    "The command stopped because Windows is ending the session; nothing was written";
static const char kDumperBusyBox[] = "DUMP器正被另一个 Brannox 程序使用，请稍后再试";
static const char kDumperBusyBoxEn[] = "The dumper is in use by another Brannox program: try again later";
static const char kHistoryUnopened[] = "无法打开存档历史文件夹：";
static const char kHistoryUnopenedEn[] = "The save history folder could not be opened: ";
