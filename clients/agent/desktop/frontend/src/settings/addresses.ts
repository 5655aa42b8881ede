// Addresses that are settings of the build (see vite.config.ts).
declare const __WEBSITE_URL__: string;
declare const __DOCS_URL__: string;
declare const __DOWNLOAD_URL__: string;

export const WEBSITE_URL: string = typeof __WEBSITE_URL__ === 'string' ? __WEBSITE_URL__ : 'https://zendro.example';
export const DOCS_URL: string = typeof __DOCS_URL__ === 'string' ? __DOCS_URL__ : 'https://zendro.example/docs';
export const DOWNLOAD_URL: string =
  typeof __DOWNLOAD_URL__ === 'string' ? __DOWNLOAD_URL__ : 'https://zendro.example/download';
