#include "common/RunJournal.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QFileInfo>
#include <thread>
#include <vector>

namespace {
JournalEntry entry(const QString &result)
{
    JournalEntry e;
    e.program = "VornConvert";
    e.mode = "convert";
    e.action = "convert";
    e.reportType = "Stanja";
    e.url = "https://user:secret@depo.example/ws/MemberAccountPositions?MemberCode=7";
    e.result = result;
    e.succeeded = true;
    return e;
}
} // namespace

TEST(DescribeFile, SizeRecordsAndChecksumAsOnDisk)
{
    const TempDir dir;
    const std::pair<QByteArray, qint64> cases[] = {
        {"", 0}, {"one\r\n", 1}, {"one\r\ntwo\r\n", 2}, {"one\r\nlast without end", 2}};
    for (const auto &[bytes, records] : cases) {
        const JournalFile file = DescribeFile(dir.write("f.txt", bytes), true);
        EXPECT_EQ(file.size, bytes.size());
        EXPECT_EQ(file.records, records) << bytes.data();
        EXPECT_EQ(file.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    EXPECT_EQ(DescribeFile(dir.filePath("missing"), true).size, -1);
}

TEST(RunJournal, RecordsAreReadBackWithoutSecretsInTheUrl)
{
    const TempDir dir;
    const RunJournal journal(dir.filePath("state/journal.jsonl"));
    EXPECT_EQ(journal.append(entry("first")), "");
    EXPECT_EQ(journal.append(entry("second")), "");
    const QList<QJsonObject> records = journal.lastRecords(5);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0]["result"], "first");
    EXPECT_EQ(records[1]["url"], "https://depo.example/ws/MemberAccountPositions?MemberCode=7");
    EXPECT_TRUE(QDateTime::fromString(records[1]["time"].toString(), Qt::ISODate).isValid());
    EXPECT_FALSE(records[1]["user"].toString().isEmpty());
    EXPECT_EQ(journal.lastRecords(1)[0]["result"], "second");
    EXPECT_TRUE(FormatHistory(records).contains("OK second"));
}

TEST(RunJournal, ConcurrentWritersNeverMixTheirLines)
{
    const TempDir dir;
    const QString path = dir.filePath("journal.jsonl");
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&path, w] {
            const RunJournal journal(path); // each writer opens the file itself, as a process does
            for (int i = 0; i < 50; ++i)
                journal.append(entry(QString(2000, QChar(u'a' + w))));
        });
    for (std::thread &writer : writers)
        writer.join();
    const QList<QByteArray> lines = dir.read("journal.jsonl").split('\n');
    EXPECT_EQ(RunJournal(path).lastRecords(1000).size(), 200);
    EXPECT_EQ(lines.size(), 201); // 200 lines, each a whole record, and the end
}

TEST(RunJournal, RotatesAtItsSizeLimitKeepingTheNewestFiles)
{
    const TempDir dir;
    const QString path = dir.filePath("journal.jsonl");
    const RunJournal journal(path, 1000, 2);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(journal.append(entry(QString::number(i))), "");
    for (const QString &name : {path, path + ".1", path + ".2"}) {
        EXPECT_TRUE(QFileInfo::exists(name)) << name.toStdString();
        EXPECT_LE(QFileInfo(name).size(), 1000) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path + ".3"));
    const QList<QJsonObject> records = journal.lastRecords(100);
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.last()["result"], "19");
    for (qsizetype i = 1; i < records.size(); ++i)
        EXPECT_EQ(records[i]["result"].toString().toInt(), records[i - 1]["result"].toString().toInt() + 1);
}
