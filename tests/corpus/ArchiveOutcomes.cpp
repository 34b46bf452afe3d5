#include "corpus/CorpusOutcomes.h"

namespace dusk::test {

bool describeArchiveCorpus(const std::string& name, const std::string&, std::vector<CorpusRow>&, std::string* why) {
    if (why) *why = "not yet described: " + name;
    return false;
}

}  // namespace dusk::test
