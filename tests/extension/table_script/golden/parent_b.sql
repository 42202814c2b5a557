CREATE TABLE gold.parent_b (
    id integer,
    extra integer
);
ALTER TABLE ONLY gold.parent_b ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.parent_b ALTER COLUMN extra SET (pg_attver=N);
ALTER TABLE ONLY gold.parent_b ALTER COLUMN extra SET DEFAULT 7;
