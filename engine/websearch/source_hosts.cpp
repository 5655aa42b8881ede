// The host lists behind the quality classes of a source check. Plain data,
// kept in one place for review: an entry matches a host equal to it or under
// it; an entry beginning with "." is a suffix (".gov" matches "gov" and any
// host ending in ".gov").
#include "engine/websearch/source_check.h"

namespace engine::websearch {

const std::vector<SourceClass>& SourceClasses() {
  static const std::vector<SourceClass> kClasses = {
      {"exam-board",
       {
           "aqa.org.uk",  // British examination boards
           "ocr.org.uk",
           "wjec.co.uk",
           "ccea.org.uk",
           "sqa.org.uk",
           "ibo.org",  // international
           "cambridgeinternational.org",
           "collegeboard.org",            // American
           "pearson.com",                 // an education publisher, its qualifications host
           "qualifications.pearson.com",  // and its examinations brand
           "edexcel.com",
       }},
      {"academic",
       {
           "nature.com",  // journal and publisher hosts
           "science.org",
           "sciencedirect.com",
           "springer.com",
           "wiley.com",
           "tandfonline.com",
           "cell.com",
           "thelancet.com",
           "nejm.org",
           "jstor.org",                // a journal archive
           "pubmed.ncbi.nlm.nih.gov",  // national biomedical literature service
           "ncbi.nlm.nih.gov",         // and the research-centre host it sits under
           "arxiv.org",                // preprint servers
           "biorxiv.org",
           ".edu",
           ".ac.uk",
           ".edu.cn",
       }},
      {"official",
       {
           ".gov",
           ".gov.uk",
           ".gov.cn",
           ".mil",
           "who.int",
           "un.org",
           "europa.eu",
       }},
      {"reference",
       {
           "wikipedia.org",
           "britannica.com",
           "khanacademy.org",
           "openstax.org",
       }},
      {"news",
       {
           "bbc.co.uk",
           "bbc.com",
           "reuters.com",
           "apnews.com",
           "theguardian.com",
           "nytimes.com",
           "xinhuanet.com",
           "people.com.cn",
       }},
      {"community",
       {
           "reddit.com",
           "quora.com",
           "zhihu.com",
           "stackexchange.com",
           "stackoverflow.com",
           "baike.baidu.com",
           "weibo.com",
           "medium.com",
       }},
  };
  return kClasses;
}

}  // namespace engine::websearch
