// SPDX-License-Identifier: MIT
#include "tools/dbbuild/comments.h"

#include "tools/dbbuild/fcc.h"
#include "tools/dbbuild/text.h"

namespace dbbuild {

static void skipComment(SourceReport& report, const std::string& where,
                        const std::string& category, const std::string& detail)
{
    ++report.skipped[category];
    if (report.messages.size() < kMaxMessages)
        report.messages.push_back(where + ": skipped: " + detail);
    else
        ++report.messagesLeftOut;
}

void readComments(const std::string& content, SourceReport& report,
                  std::map<uint32_t, Comment>& comments)
{
    LineReader reader;
    reader.openText(content, report.path);
    readComments(reader, report, comments);
}

bool readComments(LineReader& reader, SourceReport& report,
                  std::map<uint32_t, Comment>& comments)
{
    return forEachListLine(reader, report.path, [&](std::string_view t, const std::string& where) {
        ++report.read;
        size_t bar = t.find('|');
        uint64_t id;
        if (bar == std::string_view::npos || !parseUnsigned(t.substr(0, bar), id) || id == 0 ||
            id > 9999999) {
            skipComment(report, where, "bad facility ID",
                        "no facility ID (a number below 10000000) and \"|\" before the comment");
            return;
        }
        std::string text = foldToAscii(trimmed(t.substr(bar + 1)));
        if (text.find('|') != std::string::npos) {
            skipComment(report, where, "bad comment", "the comment holds a \"|\"");
            return;
        }
        if (text.empty()) {
            skipComment(report, where, "bad comment", "empty comment");
            return;
        }
        auto [it, inserted] = comments.emplace(static_cast<uint32_t>(id), Comment{text, where});
        if (!inserted) {
            skipComment(report, where, "second comment",
                        format("facility ID %u has a comment already (%s)",
                               static_cast<unsigned>(id), it->second.where.c_str()));
            return;
        }
    }, [&](const std::string& where, size_t length) {
        ++report.read;
        skipComment(report, where, "line too long",
                    format("%zu bytes; a line has at most %zu", length, kMaxLineBytes));
    });
}

std::string buildCommentsFile(const std::map<uint32_t, Comment>& comments,
                              const std::map<uint32_t, std::string>& calls, SourceReport& report,
                              size_t& written)
{
    std::string out;
    written = 0;
    for (const auto& [id, comment] : comments) {   // std::map: ascending IDs
        auto call = calls.find(id);
        if (call == calls.end()) {
            skipComment(report, comment.where, "no such station",
                        format("no station has facility ID %u", static_cast<unsigned>(id)));
            continue;
        }
        std::string line = format("%u|%s|%s|\n", static_cast<unsigned>(id),
                                  call->second.empty() ? "-" : call->second.c_str(),
                                  comment.text.c_str());
        if (line.size() > kCommentLineBuffer - 1) {
            skipComment(report, comment.where, "comment too long",
                        format("the line would have %zu characters with its line end; the "
                               "viewer reads at most %zu",
                               line.size(), kCommentLineBuffer - 1));
            continue;
        }
        if (written == kMaxComments) {
            skipComment(report, comment.where, "too many comments",
                        format("more than %zu comments", kMaxComments));
            continue;
        }
        out += line;
        ++written;
    }
    return out;
}

}  // namespace dbbuild
