// The report page's "Not run:" row as the user reads it ("" for none), for
// the window tests that compare it with the table and the status bar.
#pragma once

#include <string>
#include <utility>

namespace guitest
{

inline std::string NotRunRow(const std::string& page)
{
    const std::string head = "<td>Not run:</td>\n<td>";
    const std::size_t at = page.find(head);
    if (at == std::string::npos)
        return std::string();
    std::string text = page.substr(at + head.size(), page.find("</td>", at + head.size()) - at - head.size());
    for (const auto& [entity, plain] : {std::make_pair(std::string("&#39;"), std::string("'")),
                                        std::make_pair(std::string("&quot;"), std::string("\"")),
                                        std::make_pair(std::string("&lt;"), std::string("<")),
                                        std::make_pair(std::string("&gt;"), std::string(">")),
                                        std::make_pair(std::string("&amp;"), std::string("&"))})
        for (std::size_t e = text.find(entity); e != std::string::npos; e = text.find(entity, e + 1))
            text.replace(e, entity.size(), plain);
    return text;
}

} // namespace guitest
