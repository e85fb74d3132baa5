import { useEffect, useState } from 'react';
import { openUrl } from '@/lib/host/opener';
import { useTopHeadlines } from '@/features/user-header/hooks';

const ROTATE_MS = 5000;
const FALLBACK_PICTURE = '/qiv-logo.png';
const BOX_STYLE = {
  height: 72,
  background: 'linear-gradient(#c9d9f1, #f6f6f6 50%, #c9d9f1)',
} as const;

function openArticle(url: string): void {
  openUrl(url).catch((error: unknown) => console.error('Failed to open article:', error));
}

export function NewsTicker() {
  const { headlines, isLoading } = useTopHeadlines();
  const [index, setIndex] = useState(0);
  const [hovered, setHovered] = useState(false);
  // Pictures that failed to load show the logo instead of the engine's broken-image sign.
  const [broken, setBroken] = useState<ReadonlySet<string>>(() => new Set());
  const articles = headlines?.articles ?? [];
  const count = articles.length;

  useEffect(() => {
    if (count === 0 || hovered) return undefined;
    const timer = setInterval(() => setIndex((i) => i + 1), ROTATE_MS);
    return () => clearInterval(timer);
  }, [count, hovered]);

  if (isLoading) {
    return (
      <div className="flex items-center justify-center shrink-0" style={BOX_STYLE} data-testid="news-ticker">
        Loading...
      </div>
    );
  }

  const article = count > 0 ? articles[index % count] : undefined;
  const picture = article?.urlToImage && !broken.has(article.urlToImage) ? article.urlToImage : FALLBACK_PICTURE;
  return (
    <div
      className="flex items-center gap-2 px-1 shrink-0 overflow-hidden"
      style={BOX_STYLE}
      data-testid="news-ticker"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      {article && (
        <>
          <img
            src={picture}
            alt=""
            onError={() => {
              if (picture !== FALLBACK_PICTURE) setBroken((previous) => new Set(previous).add(picture));
            }}
            className="shrink-0 cursor-pointer object-cover"
            style={{ height: 70, maxWidth: 100 }}
            onClick={() => openArticle(article.url)}
          />
          <div className="flex flex-col min-w-0">
            <div
              className="font-bold truncate cursor-pointer"
              title={article.title}
              onClick={() => openArticle(article.url)}
            >
              {article.title}
            </div>
            <div className="line-clamp-2">{article.description}</div>
          </div>
        </>
      )}
    </div>
  );
}
